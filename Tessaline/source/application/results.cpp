// Result handling and wake logic: reads the best hypothesis of each recognition result, decides
// by the listening state and the confidence floors what goes to the oscilloscope application,
// and appends one statistics record per result that reached the record floor.
#include "results.h"

#include <string.h>

#include "app_queues.h"
#include "ce_system.h"
#include "commands.h"
#include "debug_print.h"

ListeningState listeningState = {0, 0, 0, 0, 0, 0};
FILE* resultsFile = NULL;

// Floors on the kit's 0..10000 confidence scale; every comparison is inclusive.
enum {
    AcceptFloor = 5050,        // listening: any command
    GoodbyeFloor = 4600,       // listening: the goodbye phrase; not listening: the wake phrase
    RecordFloor = 4500,        // a rejection is sent and a record written from here on
    WakeWordFloor = 1000,      // not listening: every word of the wake phrase
    NoWordMinimum = 10000      // minimum word confidence of a hypothesis without words
};

void AppendResultLog(uint16_t languageIndex, uint16_t commandId, uint16_t confidence)
{
    // The bucket is not masked: from 8000 on it reaches into the command field, and a marked
    // command field above 255 reaches into the language bits. Stored files rely on this layout.
    int32_t bucket = ((int32_t)confidence - 2000) / 375;
    uint32_t commandField = commandId;
    if (listeningState.listening) {
        commandField += 128;
    }
    uint16_t word = (uint16_t)((uint32_t)bucket | (commandField << 4) | ((uint32_t)languageIndex << 12));

    if (resultsFile == NULL) {
        return;
    }
    uint8_t bytes[2] = {(uint8_t)(word & 0xFF), (uint8_t)(word >> 8)};
    fwrite(bytes, 1, sizeof bytes, resultsFile);
}

static void CloseResultsFile(void)
{
    if (resultsFile != NULL) {
        fclose(resultsFile);
        resultsFile = NULL;
    }
}

static int FailResult(void)
{
    DebugPrint("Error\n");
    CloseResultsFile();
    return 1;
}

static void BuildRejection(VoiceCommandMessage* pMessage)
{
    memset(pMessage->bytes, 0, sizeof pMessage->bytes);
    pMessage->bytes[0] = VoiceKindListening;
    pMessage->bytes[2] = VoiceListeningRejection;
}

// Least word confidence of the best hypothesis, starting from NoWordMinimum.
// 0 when read, 1 when the kit did not hand out a readable hypothesis.
static int ReadMinimumWordConfidence(KitObject result, uint32_t* pMinimum)
{
    KitHypothesis* pHypothesis = NULL;
    if (lh_NBestResultFetchHypothesis(result, 0, &pHypothesis) != 0 || pHypothesis == NULL) {
        return 1;
    }
    if (pHypothesis->nbrWords > 0 && pHypothesis->pWords == NULL) {
        lh_NBestResultReturnHypothesis(result, pHypothesis);
        return 1;
    }
    uint32_t minimum = NoWordMinimum;
    for (uint32_t i = 0; i < pHypothesis->nbrWords; i++) {
        if (pHypothesis->pWords[i].conf < minimum) {
            minimum = pHypothesis->pWords[i].conf;
        }
    }
    lh_NBestResultReturnHypothesis(result, pHypothesis);
    *pMinimum = minimum;
    return 0;
}

int HandleResult(KitObject result)
{
    // Opened before any kit call so that every exit below closes it.
    resultsFile = ce_fopen(RESULTS_FILE_PATH, "ab");

    const uint32_t* confLevels = NULL;
    uint32_t confCount = 0;
    if (lh_NBestResultBorrowConfLevels(result, &confLevels, &confCount) != 0) {
        return FailResult();
    }
    uint32_t nbrHypotheses = 0;
    if (lh_NBestResultGetNbrHypotheses(result, &nbrHypotheses) != 0) {
        return FailResult();
    }
    if (nbrHypotheses == 0) {
        DebugPrint("No hypotheses\n");
        CloseResultsFile();
        return 0;
    }
    // The best hypothesis needs its entry in the confidence list; a list without one is read
    // as a failed read rather than past its end.
    if (confLevels == NULL || confCount < 1) {
        return FailResult();
    }

    uint32_t minWordConf = NoWordMinimum;
    if (ReadMinimumWordConfidence(result, &minWordConf) != 0) {
        return FailResult();
    }

    const uint32_t* userIds = NULL;
    uint32_t userIdCount = 0;
    if (lh_NBestResultBorrowTerminalUserIDs(result, 0, &userIds, &userIdCount) != 0) {
        return FailResult();
    }
    // The command id is the second terminal user id; a shorter list carries none.
    if (userIds == NULL || userIdCount < 2) {
        return FailResult();
    }

    VoiceCommandId commandId = (VoiceCommandId)(userIds[1] & 0xFFFF);
    uint16_t confidence = (uint16_t)(confLevels[0] & 0xFFFF);
    const char* phrase = CommandPhrase(commandId);
    VoiceCommandMessage message;

    if (listeningState.listening) {
        int accepted = confidence >= AcceptFloor ||
                       (commandId == VoiceCommandGoodbye && confidence >= GoodbyeFloor);
        if (accepted) {
            // The spoken goodbye ends listening but leaves the listen timer where it was.
            if (commandId == VoiceCommandGoodbye) {
                listeningState.listening = 0;
            } else {
                listeningState.listenTimerMs = 0;
            }
            EncodeCommand(commandId, &message);
            SendCommandMessage(&message);
            AppendResultLog(listeningState.languageIndex, commandId, confidence);
            DebugPrint("Conf : %6lu  Command : ", (unsigned long)confLevels[0]);
            DebugPrint("%s!! \n", phrase);
        } else {
            DebugPrint("---I did not understand that %6lu:%s \n", (unsigned long)confLevels[0], phrase);
            if (confidence >= RecordFloor) {
                BuildRejection(&message);
                SendCommandMessage(&message);
                AppendResultLog(listeningState.languageIndex, commandId, confidence);
            }
        }
    } else if (commandId == VoiceCommandWake && confidence >= GoodbyeFloor && minWordConf >= WakeWordFloor) {
        listeningState.listenTimerMs = 0;
        EncodeCommand(VoiceCommandWake, &message);
        SendCommandMessage(&message);
        // Listening is set only after the record, so the wake phrase's record carries no mark.
        AppendResultLog(listeningState.languageIndex, commandId, confidence);
        listeningState.listening = 1;
        DebugPrint("Conf : %6lu  Command : ", (unsigned long)confLevels[0]);
        DebugPrint("%s ***Now Listening WordConf = %6lu \n", phrase, (unsigned long)minWordConf);
    } else {
        if (confidence >= RecordFloor) {
            AppendResultLog(listeningState.languageIndex, commandId, confidence);
        }
        DebugPrint("---No WOW yet : %6lu:%s \n", (unsigned long)confidence, phrase);
    }

    CloseResultsFile();
    return 0;
}
