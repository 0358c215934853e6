// The speech kit's base and recognition operations (lh_), as the recognizer calls them.
// Our own kit on Linux (PocketSphinx) and the tests' programmable kit both implement this header;
// the build links one or the other.
#ifndef SPEECH_KIT_H
#define SPEECH_KIT_H

#include <stdint.h>

#include "kit_heap.h"
#include "kit_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// Handles: two words, passed by value. A word that holds an address is pointer-sized here.
typedef struct KitComponent {
    void* pComponent;
    uintptr_t kind;
} KitComponent;

typedef struct KitObject {
    void* pObject;
    uintptr_t kind;
} KitObject;

// One word of a hypothesis: 64 bytes, the confidence in its third 32-bit word.
typedef struct KitHypothesisWord {
    uint32_t beginTimeMs;
    uint32_t endTimeMs;
    uint32_t conf;          // 0..10000
    uint32_t userID;
    char text[48];          // the word as spelled in the context, NUL-terminated, cut to fit
} KitHypothesisWord;

// A hypothesis of an N-best result. The recognizer reads nbrWords and pWords only.
typedef struct KitHypothesis {
    uint32_t conf;          // 0..10000, same as the result's confidence list entry
    uint32_t score;         // engine score, kit-specific
    uint32_t beginTimeMs;
    uint32_t endTimeMs;
    uint32_t nbrTerminals;
    uint32_t reserved;
    uint32_t nbrWords;              // seventh word: number of words
    KitHypothesisWord* pWords;      // eighth word: nbrWords entries
} KitHypothesis;

// Acoustic-model information. The recognizer reads frameDurationMs only.
typedef struct KitAcModInfo {
    uint32_t sampleRate;
    uint32_t nbrFeatures;
    uint32_t frameDurationMs;       // third word: duration of one frame in milliseconds
} KitAcModInfo;

// Callbacks of the single-thread recognizer.
typedef int32_t (*KitEventCallback)(void* pUserData, uint32_t eventFlags, int32_t timeMs);
typedef int32_t (*KitAbortCallback)(void* pUserData, int32_t* pContinue);
typedef void (*KitErrorCallback)(void* pUserData, int32_t errorCode, const char* message, const char* details);

typedef struct RecognizerCallbacks {
    KitEventCallback pfEvent;
    KitAbortCallback pfAbort;
} RecognizerCallbacks;

// Event bits raised during lh_SingleThreadRecProcess.
#define LH_AUDIOCHAIN_EVENT_BOS          0x1u
#define LH_AUDIOCHAIN_EVENT_TS_FX        0x2u
#define LH_AUDIOCHAIN_EVENT_TS_REC       0x4u
#define LH_AUDIOCHAIN_EVENT_RESULT       0x8u
#define LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND 0x20u
#define LH_AUDIOCHAIN_EVENT_FX_TIMER     0x2000u   // tick: one per 250 ms of audio taken in

// Abnormal conditions reported by lh_FxGetAbnormCondition.
#define LH_FX_BADSNR             1u
#define LH_FX_OVERLOAD           2u
#define LH_FX_TOOQUIET           3u
#define LH_FX_NOSIGNAL           4u
#define LH_FX_POORMIC            5u
#define LH_FX_NOLEADINGSILENCE   6u

// The audio source handed to the processing call: a table of entry points and its instance.
// start and stop bracket one capture; fetch hands out the next block of captured audio
// (address and byte count, valid until the block is handed back or the next fetch);
// returnBuffer hands a fetched block back.
typedef int32_t (*CaptureStartFn)(void* pInstance);
typedef int32_t (*CaptureStopFn)(void* pInstance);
typedef int32_t (*CaptureReturnFn)(void* pInstance, void* pData);
typedef int32_t (*CaptureFetchFn)(void* pInstance, void** ppData, uint32_t* pBytes);

typedef struct CaptureInterface {
    CaptureStartFn pfStart;
    CaptureStopFn pfStop;
    CaptureReturnFn pfReturn;
    CaptureFetchFn pfFetch;
} CaptureInterface;

// Every operation returns 0 on success, any other value on failure.

// vocon3200_base
KitObject lh_GetNullObj(void);
KitComponent lh_GetNullComponent(void);
int lh_ObjIsNull(KitObject obj);
int lh_ObjClose(KitObject* pObj);
int lh_ComponentTerminate(KitComponent* pComponent);
int lh_InitBase(const PH_HEAP_INTERFACE* pHeapInterface, uintptr_t heapInstance,
                KitErrorCallback pfError, void* pErrorUserData, KitComponent* pBase);
int lh_ConfigSetParam(KitObject obj, uint32_t paramId, int32_t value);
int lh_LogString(KitObject log, const char* text);

// vocon3200_asr
int lh_InitAsr(KitComponent base, const PH_HEAP_INTERFACE* pHeapInterface, uintptr_t heapInstance,
               KitComponent* pAsr);
int lh_CreateAcMod(KitComponent asr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                   uint32_t options, KitObject* pAcMod);
int lh_AcModBorrowInfo(KitObject acMod, const KitAcModInfo** ppInfo);
int lh_CreateAudioTypeSamples(KitComponent asr, uint32_t sampleRate, KitObject* pAudioType);
int lh_CreateSingleThreadRec(KitComponent asr, const RecognizerCallbacks* pCallbacks, void* pUserData,
                             uint32_t bufferMs, KitObject audioType, KitObject* pRec);
int lh_CreateCtx(KitComponent asr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                 uint32_t options, KitObject acMod, KitObject* pCtx);
int lh_RecAddCtx(KitObject rec, KitObject ctx);
int lh_RecRemoveCtx(KitObject rec, KitObject ctx);
int lh_SingleThreadRecProcess(KitObject rec, CaptureInterface* pCapture, void* pCaptureInstance);
int lh_FxGetAbnormCondition(KitObject rec, uint32_t* pCondition);
int lh_RecCreateResult(KitObject rec, KitObject* pResult);
int lh_NBestResultBorrowConfLevels(KitObject result, const uint32_t** ppConfLevels, uint32_t* pCount);
int lh_NBestResultGetNbrHypotheses(KitObject result, uint32_t* pNbr);
int lh_NBestResultFetchHypothesis(KitObject result, uint32_t index, KitHypothesis** ppHypothesis);
int lh_NBestResultReturnHypothesis(KitObject result, KitHypothesis* pHypothesis);
int lh_NBestResultBorrowTerminalUserIDs(KitObject result, uint32_t index, const uint32_t** ppUserIds,
                                        uint32_t* pCount);

#ifdef __cplusplus
}
#endif

#endif
