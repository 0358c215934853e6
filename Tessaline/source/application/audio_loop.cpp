// The recognizer's main loop: opens the audio input, borrows its capture interface and hands it
// to the kit's processing call until a stop is requested. With the audio dump on, the capture
// interface's start, stop and fetch entries are hooked to write each capture to a numbered file.
#include "audio_loop.h"

#include "ce_system.h"
#include "debug_print.h"
#include "kit_audioin.h"
#include "results.h"

enum {
    AudioSampleRate = 22050,   // Hz
    AudioBufferCount = 50,
    DumpNameSize = 512,
    DeviceFirst = 1,
    DeviceDefault = -1
};

AudioDump audioDump = {"", 1, NULL, NULL, NULL, NULL};

static int FailAudioIn(int code, AUDIOIN_H* phAudioIn)
{
    DebugPrint("Audioin generated the following error:\n");
    DebugPrint(" %s\n", audioin_ErrorGetString(code));
    if (*phAudioIn != NULL) {
        audioin_Close(phAudioIn);
    }
    return 1;
}

// The hooks go into the extension's own table, not a copy, so that every caller of the table
// reaches them. They stay until the audio input is closed.
static void HookCapture(CaptureInterface* pCapture)
{
    audioDump.savedStart = pCapture->pfStart;
    audioDump.savedStop = pCapture->pfStop;
    audioDump.savedFetch = pCapture->pfFetch;
    pCapture->pfStart = DumpStart;
    pCapture->pfStop = DumpStop;
    pCapture->pfFetch = DumpFetch;
}

int RunAudioLoop(RecognizerRun* pRun)
{
    AUDIOIN_H hAudioIn = NULL;
    CaptureInterface* pCapture = NULL;
    void* pCaptureInstance = NULL;
    KitObject recognizer = pRun->recognizer;
    uint32_t bufferSamples = 2 * pRun->frameSamples;

    // Device 1 first; when it cannot be opened the default input, and only its error counts.
    int code = audioin_OpenEx(DeviceFirst, AudioSampleRate, AudioBufferCount, bufferSamples, &hAudioIn);
    if (code != 0) {
        code = audioin_OpenEx(DeviceDefault, AudioSampleRate, AudioBufferCount, bufferSamples, &hAudioIn);
        if (code != 0) {
            return FailAudioIn(code, &hAudioIn);
        }
    }
    audioin_SetStatusCallback(hAudioIn, OnAudioStatus, NULL);

    code = audioin_BorrowInterface(hAudioIn, &pCapture, &pCaptureInstance);
    if (code != 0) {
        return FailAudioIn(code, &hAudioIn);
    }
    if (listeningState.dumpEnabled && pCapture != NULL) {
        HookCapture(pCapture);
    }

    // The processing call returns once the abort check has answered stop, and may return
    // earlier; then it is called again at once.
    while (!listeningState.stopRequested) {
        int result = lh_SingleThreadRecProcess(recognizer, pCapture, pCaptureInstance);
        if (listeningState.stopRequested) {
            break;
        }
        if (result != 0) {
            if (hAudioIn != NULL) {
                audioin_Close(&hAudioIn);
            }
            return 1;
        }
    }

    code = audioin_Close(&hAudioIn);
    if (code != 0) {
        return FailAudioIn(code, &hAudioIn);
    }
    return 0;
}

int32_t OnAbortCheck(void* pUserData, int32_t* pContinue)
{
    (void)pUserData;
    if (pContinue == NULL) {
        return 0;
    }
    if (!listeningState.stopRequested) {
        *pContinue = 1;
        return 0;
    }
    DebugPrint("\n Requesting the recognizer to cancel recognition...\n");
    *pContinue = 0;
    return 0;
}

void OnAudioStatus(void* pUserData, int32_t status)
{
    // Called on a thread of the audio input's own: touches no shared state.
    (void)pUserData;
    if (status == AUDIOIN_STATUS_OVERRUN) {
        DebugPrint("AudioIn buffer overrun.\n");
    }
}

int32_t DumpStart(void* pInstance)
{
    int32_t result = audioDump.savedStart != NULL ? audioDump.savedStart(pInstance) : 1;

    // Every start uses up a number, also when its file cannot be opened.
    uint32_t number = audioDump.dumpCounter;
    audioDump.dumpCounter++;

    // A start without a stop before it would otherwise leave the earlier file open for good.
    if (audioDump.dumpFile != NULL) {
        fclose(audioDump.dumpFile);
        audioDump.dumpFile = NULL;
    }

    // The prefix is read no further than its buffer, even when it lacks its terminating zero.
    char name[DumpNameSize];
    snprintf(name, sizeof name, "%.*s_%u.pcm", DUMP_PREFIX_SIZE - 1, audioDump.dumpPrefix, (unsigned)number);
    audioDump.dumpFile = ce_fopen(name, "a+b");
    return result;
}

int32_t DumpStop(void* pInstance)
{
    int32_t result = audioDump.savedStop != NULL ? audioDump.savedStop(pInstance) : 1;
    if (audioDump.dumpFile != NULL) {
        fclose(audioDump.dumpFile);
        audioDump.dumpFile = NULL;
    }
    return result;
}

int32_t DumpFetch(void* pInstance, void** ppData, uint32_t* pBytes)
{
    int32_t result = audioDump.savedFetch != NULL ? audioDump.savedFetch(pInstance, ppData, pBytes) : 1;
    if (result == 0 && audioDump.dumpFile != NULL && ppData != NULL && pBytes != NULL &&
        *ppData != NULL && *pBytes > 0) {
        fwrite(*ppData, 1, *pBytes, audioDump.dumpFile);
    }
    return result;
}
