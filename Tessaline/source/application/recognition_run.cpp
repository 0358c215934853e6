// One recognition run: private heap, base and ASR components, acoustic model, recognizer and
// context are made, the recognizer is configured and fed by the audio loop, and everything is
// released again. Also the kit's error callback.
#include "recognition_run.h"

#include <stdio.h>
#include <string.h>

#include "audio_loop.h"
#include "debug_print.h"
#include "kit_heap.h"
#include "kit_stream.h"
#include "recognizer_events.h"
#include "speech_kit.h"

enum {
    RunSampleRate = 22050,     // Hz, the audio input's rate
    RecognizerBufferMs = 3000,
    KitErrorTextSize = 1024
};

typedef struct RecognizerParam {
    uint32_t id;
    int32_t value;
} RecognizerParam;

// The recognizer's six parameters, set in this order.
static const RecognizerParam recognizerParams[] = {
    {0x2B7CEBF1u, 1},
    {0x2AB8D7DEu, 0},
    {0x2B7D5131u, 300},
    {0x2B7D5004u, 10000},
    {0x32D9B8FBu, 0},
    {0x2B7D531Fu, 250},
};

// After any failure: terminating the two components releases every object made under them,
// so nothing is closed one by one. The ASR component goes before the base, the heap last.
static int FailRun(RecognizerRun* pRun)
{
    lh_ComponentTerminate(&pRun->asrComponent);
    lh_ComponentTerminate(&pRun->baseComponent);
    if (pRun->heapInstance != 0) {
        ph_CloseWin32PrivateHeap(&pRun->heapInstance);
    }
    return 1;
}

int SetUpEngine(RecognizerRun* pRun, const char* modelPath)
{
    // These records are the kit's to copy during the calls below; none outlives this function.
    RecognizerCallbacks callbacks = {OnRecognizerEvent, OnAbortCheck};
    PH_HEAP_INTERFACE heapInterface;
    ST_STREAM_INTERFACE modelStream;
    uintptr_t modelStreamInstance = 0;
    memset(&heapInterface, 0, sizeof heapInterface);
    memset(&modelStream, 0, sizeof modelStream);

    int code = ph_CreateWin32PrivateHeap(&heapInterface, &pRun->heapInstance);
    if (code != 0) {
        DebugPrint("Error from the private heap component, error code = %d.\n", code);
        return 1;
    }
    code = st_CreateStreamReaderFromFile(modelPath, &modelStream, &modelStreamInstance);
    if (code != 0) {
        DebugPrint("Error from the stream component, error code = %d.\n", code);
        return 1;
    }
    if (lh_InitBase(&heapInterface, pRun->heapInstance, OnKitError, &pRun->logObject, &pRun->baseComponent) != 0) {
        return 1;
    }
    if (lh_InitAsr(pRun->baseComponent, &heapInterface, pRun->heapInstance, &pRun->asrComponent) != 0) {
        return 1;
    }
    if (lh_CreateAcMod(pRun->asrComponent, &modelStream, modelStreamInstance, 0, &pRun->acousticModel) != 0) {
        return 1;
    }
    const KitAcModInfo* pInfo = NULL;
    if (lh_AcModBorrowInfo(pRun->acousticModel, &pInfo) != 0 || pInfo == NULL) {
        return 1;
    }

    // Frame length in samples, truncated: 10 ms at 22050 Hz gives 220.
    pRun->sampleRate = RunSampleRate;
    pRun->frameSamples = (uint32_t)(pInfo->frameDurationMs * (uint32_t)RunSampleRate) / 1000u;

    KitObject audioType = lh_GetNullObj();
    if (lh_CreateAudioTypeSamples(pRun->asrComponent, pRun->sampleRate, &audioType) != 0) {
        return 1;
    }
    // The kit keeps the run's address as the callbacks' user data: the record must not move.
    if (lh_CreateSingleThreadRec(pRun->asrComponent, &callbacks, pRun, RecognizerBufferMs, audioType,
                                 &pRun->recognizer) != 0) {
        return 1;
    }
    if (lh_ObjClose(&audioType) != 0) {
        return 1;
    }
    return 0;
}

int ConfigureRecognizer(RecognizerRun* pRun)
{
    for (size_t i = 0; i < sizeof recognizerParams / sizeof recognizerParams[0]; i++) {
        if (lh_ConfigSetParam(pRun->recognizer, recognizerParams[i].id, recognizerParams[i].value) != 0) {
            return 1;
        }
    }
    return 0;
}

int TearDownRun(RecognizerRun* pRun)
{
    KitObject* objects[] = {&pRun->recognizer, &pRun->acousticModel, &pRun->logObject,
                            &pRun->extraObject1, &pRun->extraObject2};
    for (size_t i = 0; i < sizeof objects / sizeof objects[0]; i++) {
        if (lh_ObjClose(objects[i]) != 0) {
            return 1;
        }
    }
    if (lh_ComponentTerminate(&pRun->asrComponent) != 0) {
        return 1;
    }
    if (lh_ComponentTerminate(&pRun->baseComponent) != 0) {
        return 1;
    }
    int code = ph_CloseWin32PrivateHeap(&pRun->heapInstance);
    if (code != 0) {
        DebugPrint("Error from the private heap component, error code = %d.\n", code);
        return 1;
    }
    return 0;
}

int RunRecognition(const char* modelPath, const char* contextPath)
{
    // Lives here, unmoved, for the whole run: the kit holds its address and that of logObject.
    RecognizerRun run;
    memset(&run, 0, sizeof run);
    run.heapInstance = 0;
    run.baseComponent = lh_GetNullComponent();
    run.asrComponent = lh_GetNullComponent();
    run.acousticModel = lh_GetNullObj();
    run.context = lh_GetNullObj();
    run.recognizer = lh_GetNullObj();
    run.sampleRate = 0;
    run.logObject = lh_GetNullObj();
    run.extraObject1 = lh_GetNullObj();
    run.extraObject2 = lh_GetNullObj();

    if (SetUpEngine(&run, modelPath) != 0) {
        DebugPrint("Failed to open acoustic model file %s \n", modelPath);
        return FailRun(&run);
    }

    // The context's stream stays with the run until it ends.
    ST_STREAM_INTERFACE contextStream;
    uintptr_t contextStreamInstance = 0;
    memset(&contextStream, 0, sizeof contextStream);
    int code = st_CreateStreamReaderFromFile(contextPath, &contextStream, &contextStreamInstance);
    if (code != 0) {
        DebugPrint("Error from the stream component, error code = %d.\n", code);
        DebugPrint("Failed to open context file %s \n", contextPath);
        return FailRun(&run);
    }
    if (lh_CreateCtx(run.asrComponent, &contextStream, contextStreamInstance, 0, run.acousticModel, &run.context) != 0) {
        DebugPrint("Failed to open context file %s \n", contextPath);
        return FailRun(&run);
    }
    if (lh_RecAddCtx(run.recognizer, run.context) != 0) {
        DebugPrint("Failed to open context file %s \n", contextPath);
        return FailRun(&run);
    }
    if (ConfigureRecognizer(&run) != 0) {
        return FailRun(&run);
    }
    if (RunAudioLoop(&run) != 0) {
        return FailRun(&run);
    }
    if (lh_RecRemoveCtx(run.recognizer, run.context) != 0) {
        return FailRun(&run);
    }
    if (lh_ObjClose(&run.context) != 0) {
        return FailRun(&run);
    }
    if (TearDownRun(&run) != 0) {
        return FailRun(&run);
    }
    return 0;
}

void OnKitError(void* pUserData, int32_t errorCode, const char* message, const char* details)
{
    // Built in place, cut at 1,023 characters; no memory is allocated here.
    char text[KitErrorTextSize];
    snprintf(text, sizeof text, "Error callback: %d Message: %s Details: %s\n", (int)errorCode,
             message != NULL ? message : "<null>", details != NULL ? details : "<null>");

    DebugPrint("::: ----------------- :::\n");
    DebugPrint("::: %s", text);
    DebugPrint("::: ----------------- :::\n");

    if (pUserData == NULL) {
        return;
    }
    KitObject log = *(const KitObject*)pUserData;
    if (!lh_ObjIsNull(log)) {
        lh_LogString(log, text);
    }
}
