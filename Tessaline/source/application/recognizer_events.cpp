// The recognizer's event callback: notes the kit's own events, names abnormal conditions,
// runs the two clocks on the 250 ms tick (stop-queue poll, automatic goodbye) and hands each
// result to the result handling.
#include "recognizer_events.h"

#include "app_queues.h"
#include "commands.h"
#include "debug_print.h"
#include "recognition_run.h"
#include "results.h"
#include "speech_kit.h"

enum {
    TickMs = 250,              // one tick event, whatever its event time says
    PollIntervalMs = 300,      // reached on every second tick: the stop queue is read
    ListenTimeoutMs = 120000   // listening without an accepted command ends here
};

static void NoteAbnormalCondition(uint32_t condition)
{
    switch (condition) {
    case LH_FX_BADSNR: DebugPrint("Abnormal condition: LH_FX_BADSNR.\n"); break;
    case LH_FX_OVERLOAD: DebugPrint("Abnormal condition: LH_FX_OVERLOAD.\n"); break;
    case LH_FX_TOOQUIET: DebugPrint("Abnormal condition: LH_FX_TOOQUIET.\n"); break;
    case LH_FX_NOSIGNAL: DebugPrint("Abnormal condition: LH_FX_NOSIGNAL.\n"); break;
    case LH_FX_POORMIC: DebugPrint("Abnormal condition: LH_FX_POORMIC.\n"); break;
    case LH_FX_NOLEADINGSILENCE: DebugPrint("Abnormal condition: LH_FX_NOLEADINGSILENCE.\n"); break;
    default: break;
    }
}

static void OnTick(void)
{
    listeningState.pollAccumulatorMs += TickMs;
    if (listeningState.pollAccumulatorMs >= PollIntervalMs) {
        uint8_t scratch[VOICE_COMMAND_MESSAGE_SIZE];
        if (PollStopRequest(scratch) != 0) {
            // Left as it is, so that the next tick polls again for a second message.
            listeningState.stopRequested = 1;
        } else {
            listeningState.pollAccumulatorMs = 0;
        }
    }

    if (listeningState.listening) {
        listeningState.listenTimerMs += TickMs;
        if (listeningState.listenTimerMs >= ListenTimeoutMs) {
            // The timer stays at the bound: it grows again only after the next wake phrase.
            listeningState.listening = 0;
            VoiceCommandMessage goodbye;
            EncodeCommand(VoiceCommandGoodbye, &goodbye);
            SendCommandMessage(&goodbye);
            DebugPrint("Doing an automatic goodbye %d ms.\n", (int)listeningState.listenTimerMs);
        }
    }
}

int32_t OnRecognizerEvent(void* pUserData, uint32_t eventFlags, int32_t timeMs)
{
    RecognizerRun* pRun = (RecognizerRun*)pUserData;

    if (eventFlags & LH_AUDIOCHAIN_EVENT_BOS) {
        DebugPrint("Receiving event LH_AUDIOCHAIN_EVENT_BOS at time %d ms.\n", (int)timeMs);
    }
    if (eventFlags & LH_AUDIOCHAIN_EVENT_TS_FX) {
        DebugPrint("Receiving event LH_AUDIOCHAIN_EVENT_TS_FX at time %d ms.\n", (int)timeMs);
    }
    if (eventFlags & LH_AUDIOCHAIN_EVENT_TS_REC) {
        DebugPrint("Receiving event LH_AUDIOCHAIN_EVENT_TS_REC at time %d ms.\n", (int)timeMs);
    }

    if (eventFlags & LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND) {
        DebugPrint("Receiving event LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND at time %d ms.\n", (int)timeMs);
        uint32_t condition = 0;
        // Without the run there is no recognizer to ask: a failed query.
        if (pRun == NULL || lh_FxGetAbnormCondition(pRun->recognizer, &condition) != 0) {
            return 1;
        }
        NoteAbnormalCondition(condition);
    }

    // The tick comes before the result: an automatic goodbye is in force for a result of the
    // same call.
    if (eventFlags & LH_AUDIOCHAIN_EVENT_FX_TIMER) {
        OnTick();
    }

    if (!(eventFlags & LH_AUDIOCHAIN_EVENT_RESULT)) {
        return 0;
    }
    KitObject result = lh_GetNullObj();
    DebugPrint("Receiving event LH_AUDIOCHAIN_EVENT_RESULT at time %d ms.\n", (int)timeMs);
    if (pRun == NULL || lh_RecCreateResult(pRun->recognizer, &result) != 0) {
        return 1;
    }
    if (HandleResult(result) != 0) {
        lh_ObjClose(&result);
        return 1;
    }
    if (lh_ObjClose(&result) != 0) {
        return 1;
    }
    return 0;
}
