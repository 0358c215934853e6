// The test kit's processing call and audio input: lh_SingleThreadRecProcess replays a queued
// script of events, abort checks and capture calls through the recognizer's callbacks and the
// capture table it is handed; audioin_ lends a capture table whose fetch hands out the
// scripted audio.
#include <string.h>

#include "testkit_internal.h"

// Only its address matters; it tells the kit's own capture instance from any other.
static int captureInstanceTag;   // its address is the capture instance the kit lends

static std::string InstanceLabel(void* pInstance)
{
    return pInstance == &captureInstanceTag ? "inst" : (pInstance == nullptr ? "null" : "foreign");
}

static int32_t CaptureStart(void* pInstance)
{
    return TkEnter("capture_start", InstanceLabel(pInstance));
}

static int32_t CaptureStop(void* pInstance)
{
    return TkEnter("capture_stop", InstanceLabel(pInstance));
}

// The returned block is ignored; only the instance is recorded.
static int32_t CaptureReturn(void* pInstance, void* pData)
{
    (void)pData;
    return TkEnter("capture_return", InstanceLabel(pInstance));
}

// Hands out the pending block in a buffer of exactly its size, valid until the next fetch.
// A failing fetch fills its places all the same, as a careless extension might.
static int32_t CaptureFetch(void* pInstance, void** ppData, uint32_t* pBytes)
{
    TkState& s = Tk();
    int fail = TkEnter("capture_fetch", TkArgs({InstanceLabel(pInstance), TkNumber((long long)s.pendingBlock.size())}));
    // A new buffer each fetch frees the previous block, so a pointer from an earlier fetch is
    // stale and reading it is caught; an empty block still gets a zero-length buffer and a count
    // of 0.
    s.fetchedBlock.reset(new uint8_t[s.pendingBlock.size()]);
    if (!s.pendingBlock.empty()) {
        memcpy(s.fetchedBlock.get(), s.pendingBlock.data(), s.pendingBlock.size());
    }
    *ppData = s.fetchedBlock.get();
    *pBytes = (uint32_t)s.pendingBlock.size();
    // Cleared so a later fetch not preceded by a TkFetch step hands out an empty block.
    s.pendingBlock.clear();
    // The failure code comes back only after the places are filled, as the header promises.
    return fail;
}

static CaptureInterface captureTable;

void TkResetCapture()
{
    // Resetting the table also undoes any entry a test replaced through TestKitCaptureTable.
    captureTable = CaptureInterface{CaptureStart, CaptureStop, CaptureReturn, CaptureFetch};
}

CaptureInterface* TestKitCaptureTable()
{
    return &captureTable;
}

void* TestKitCaptureInstance()
{
    return &captureInstanceTag;
}

extern "C" {

int lh_SingleThreadRecProcess(KitObject rec, CaptureInterface* pCapture, void* pCaptureInstance)
{
    // The record shows "table" only when the call is handed the kit's own capture table.
    int fail = TkEnter("lh_SingleThreadRecProcess", TkArgs({TkLabel(rec.pObject, rec.kind),
                                                            pCapture == &captureTable ? "table" : "foreign",
                                                            InstanceLabel(pCaptureInstance)}));
    if (fail != 0) {
        return fail;
    }
    TkState& s = Tk();
    if (s.processCalls.empty()) {
        return TESTKIT_SCRIPT_END;
    }
    // Each call consumes one queued script; the steps run on this copy.
    TestKitProcessCall call = s.processCalls.front();
    s.processCalls.pop_front();

    for (TestKitStep& step : call.steps) {
        switch (step.kind) {
        case TkStepEvent:
            // Each event callback's return value is kept in order for TestKitEventResults.
            s.eventResults.push_back(s.callbacks.pfEvent(s.callbackUserData, step.flags, step.timeMs));
            break;
        case TkStepAbortCheck: {
            // Preset to -1 so a callback that writes nothing shows as -1 among the answers.
            int32_t goOn = -1;
            s.callbacks.pfAbort(s.callbackUserData, &goOn);
            s.abortAnswers.push_back(goOn);
            // A stop answer ends the call with 0 at once, skipping the remaining steps and the
            // scripted result.
            if (goOn == 0) {
                return 0;
            }
            break;
        }
        case TkStepStart:
            // Capture entries are called through the table the call was handed, so with a foreign
            // table only its results are recorded, not capture_ calls.
            s.captureResults.push_back(pCapture->pfStart(pCaptureInstance));
            break;
        case TkStepStop:
            s.captureResults.push_back(pCapture->pfStop(pCaptureInstance));
            break;
        case TkStepFetch: {
            // The step's audio becomes the block the kit's fetch entry hands out; the data and
            // byte count it returns are dropped here.
            s.pendingBlock = step.audio;
            void* pData = nullptr;
            uint32_t bytes = 0;
            s.captureResults.push_back(pCapture->pfFetch(pCaptureInstance, &pData, &bytes));
            break;
        }
        }
    }
    return call.result;
}

int audioin_OpenEx(int32_t device, uint32_t sampleRate, uint32_t nbrBuffers, uint32_t bufferSamples, AUDIOIN_H* phAudioIn)
{
    int fail = TkEnter("audioin_OpenEx", TkArgs({TkNumber(device), TkNumber(sampleRate), TkNumber(nbrBuffers),
                                                 TkNumber(bufferSamples)}));
    if (fail != 0) {
        return fail;
    }
    // The handle handed out is the capture table's address, which the other audioin_ calls compare
    // against.
    Tk().audioOpen = true;
    *phAudioIn = &captureTable;
    return 0;
}

int audioin_SetStatusCallback(AUDIOIN_H hAudioIn, AudioInStatusCallback pfStatus, void* pUserData)
{
    return TkEnter("audioin_SetStatusCallback", TkArgs({hAudioIn == &captureTable ? "audioin" : "foreign",
                                                        pfStatus != nullptr ? "callback" : "nocallback",
                                                        pUserData == nullptr ? "null" : "data"}));
}

int audioin_BorrowInterface(AUDIOIN_H hAudioIn, CaptureInterface** ppInterface, void** ppInstance)
{
    int fail = TkEnter("audioin_BorrowInterface", hAudioIn == &captureTable ? "audioin" : "foreign");
    if (fail != 0) {
        return fail;
    }
    *ppInterface = &captureTable;
    *ppInstance = &captureInstanceTag;
    return 0;
}

int audioin_Close(AUDIOIN_H* phAudioIn)
{
    int fail = TkEnter("audioin_Close", *phAudioIn == &captureTable ? "audioin" : (*phAudioIn == nullptr ? "null" : "foreign"));
    if (fail != 0) {
        return fail;   // the handle stays and may be closed again
    }
    Tk().audioOpen = false;
    *phAudioIn = nullptr;
    return 0;
}

const char* audioin_ErrorGetString(int errorCode)
{
    // The text is the same for every code; only the code is recorded.
    TkEnter("audioin_ErrorGetString", TkNumber(errorCode));
    return "test kit audio input error";
}

}  // extern "C"
