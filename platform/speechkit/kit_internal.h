// What the kit's own files share: the records behind the component and object handles, the
// registry that tells a live handle from a stale one, memory from the private heap, and the
// way kit errors reach the error callback given to lh_InitBase.
#ifndef KIT_INTERNAL_H
#define KIT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "kit_acmod_file.h"
#include "kit_context_file.h"
#include "speech_kit.h"

typedef struct ps_decoder_s ps_decoder_t;
struct KitConfidence;
struct KitFrontEnd;
struct KitVad;

// Error codes the lh_ operations return and hand to the error callback.
enum KitError {
    KIT_OK = 0,
    KIT_ERR_ARGUMENT = 1,   // a null place or record, a value out of range
    KIT_ERR_HANDLE = 2,     // not a live handle of the expected kind
    KIT_ERR_MEMORY = 3,
    KIT_ERR_FORMAT = 4,     // a data file that is malformed, truncated or not ours
    KIT_ERR_FILE = 5,       // a file that a data file names is missing or unreadable
    KIT_ERR_ENGINE = 6,     // the recognition engine refused
    KIT_ERR_STATE = 7,      // the call does not fit the object's state
    KIT_ERR_PARAM = 8,      // unknown parameter identifier
    KIT_ERR_CAPTURE = 9,    // the capture interface failed
    KIT_ERR_CALLBACK = 10   // an event callback reported failure
};

enum KitComponentKind { KIT_COMP_BASE = 0xB45E0001u, KIT_COMP_ASR = 0xA5A00002u };

enum KitObjectKind {
    KIT_OBJ_ACMOD = 0x0B100001u,
    KIT_OBJ_AUDIOTYPE = 0x0B100002u,
    KIT_OBJ_CONTEXT = 0x0B100003u,
    KIT_OBJ_RECOGNIZER = 0x0B100004u,
    KIT_OBJ_RESULT = 0x0B100005u
};

struct KitBase;
struct KitAsr;

// Every object record starts with this header; the ASR component keeps its objects in a list.
typedef struct KitObjHeader {
    uint32_t kind;
    struct KitAsr* pAsr;
    struct KitObjHeader* pPrev;
    struct KitObjHeader* pNext;
} KitObjHeader;

typedef struct KitBase {
    uint32_t kind;
    PH_HEAP_INTERFACE heap;
    uintptr_t heapInstance;
    KitErrorCallback pfError;
    void* pErrorUserData;
    const char* pLoadingFile;   // the data file being read, named in error reports; or null
    struct KitAsr* pAsrList;
    struct KitBase* pNext;      // registry of live base components
} KitBase;

typedef struct KitAsr {
    uint32_t kind;
    KitBase* pBase;
    KitObjHeader* pObjects;     // newest first
    uint32_t busy;              // > 0 while a processing call runs on one of its recognizers
    struct KitAsr* pNext;       // the base's list
} KitAsr;

// The acoustic model: the engine's decoder on the model folder and dictionary, with the
// phone-loop search that the confidence uses.
typedef struct KitAcMod {
    KitObjHeader header;
    KitAcModInfo info;
    ps_decoder_t* pDecoder;
    struct KitConfidence* pConfidence;
    uint32_t nbrContexts;       // contexts made on this model; it cannot close before them
    uint32_t nextContextNumber;
} KitAcMod;

typedef struct KitAudioType {
    KitObjHeader header;
    uint32_t sampleRate;
} KitAudioType;

enum { KIT_SEARCH_NAME_SIZE = 32 };

typedef struct KitContext {
    KitObjHeader header;
    KitAcMod* pAcMod;
    struct KitRecognizer* pRecognizer;  // the recognizer it is added to, or null
    KitContextFile file;                // phrases, their user ids, pronunciations
    char searchName[KIT_SEARCH_NAME_SIZE];
} KitContext;

// One hypothesis of a result as the result object hands it out.
typedef struct KitResultHyp {
    KitHypothesis hyp;
    KitHypothesisWord* pWords;
    uint32_t userIds[2];
    int fetched;
} KitResultHyp;

// What one utterance produced; the recognizer keeps the latest, result objects copy it.
typedef struct KitResultData {
    uint32_t nbrHyps;
    KitResultHyp* pHyps;
    uint32_t* pConfLevels;
} KitResultData;

// The recognizer's parameters (lh_ConfigSetParam), with their identifiers.
enum KitParamId {
    KIT_PARAM_NBEST = 0x2B7CEBF1u,          // hypotheses per result, 1..10
    KIT_PARAM_CONF_FLOOR = 0x2AB8D7DEu,     // hypotheses below this confidence are left out
    KIT_PARAM_EOS_SILENCE_MS = 0x2B7D5131u, // silence that ends an utterance
    KIT_PARAM_MAX_SPEECH_MS = 0x2B7D5004u,  // longest utterance before it is ended anyway
    KIT_PARAM_NO_SPEECH_MS = 0x32D9B8FBu,   // audio without speech that ends a capture; 0: none
    KIT_PARAM_TICK_MS = 0x2B7D531Fu         // audio per timer event
};

typedef struct KitRecParams {
    int32_t nbest;
    int32_t confFloor;
    int32_t eosSilenceMs;
    int32_t maxSpeechMs;
    int32_t noSpeechMs;
    int32_t tickMs;
} KitRecParams;

typedef struct KitRecognizer {
    KitObjHeader header;
    RecognizerCallbacks callbacks;
    void* pUserData;
    uint32_t bufferMs;
    uint32_t sampleRate;
    KitRecParams params;
    KitContext* pContext;
    int processing;             // inside lh_SingleThreadRecProcess
    uint32_t lastCondition;     // the abnormal condition last reported
    uint64_t tickAccumulator;   // samples x 1000 taken in since the last tick
    struct KitVad* pVad;
    struct KitFrontEnd* pFrontEnd;  // made by the first processing call, for its frame length
    int denoising;              // the engine hears the denoised audio (decided between utterances)
    int16_t* pUtterance;        // the audio fed to the engine for the current utterance
    size_t utteranceCapacity;   // in samples
    KitResultData* pLastResult;
} KitRecognizer;

typedef struct KitResult {
    KitObjHeader header;
    KitResultData* pData;
} KitResult;

// ---- kit_base.cpp
// Reports an error on the system's debug output and to the base component's error callback
// (when there is one), and returns code.
int KitReportError(KitBase* pBase, int code, const char* message, const char* details);
// The same with printf-style details.
int KitReportErrorF(KitBase* pBase, int code, const char* message, const char* detailsFormat, ...)
    __attribute__((format(printf, 4, 5)));
// Memory from the base component's private heap.
void* KitAlloc(KitBase* pBase, size_t size);
void* KitAllocZero(KitBase* pBase, size_t size);
void KitFree(KitBase* pBase, void* p);
// The live ASR component of a handle, or null.
KitAsr* KitAsrFromHandle(KitComponent asr);
// The live object of a handle when it has the kind, or null.
KitObjHeader* KitObjectFromHandle(KitObject obj, uint32_t kind);
// Makes a zeroed object record of size bytes under asr and links it; null when out of memory.
void* KitNewObject(KitAsr* pAsr, uint32_t kind, size_t size);
KitObject KitHandleOf(KitObjHeader* pObject);

// ---- per kind: release of an object (forced: also when still in use, for terminate)
int KitAcModClose(KitAcMod* pAcMod, int forced);
int KitContextClose(KitContext* pContext, int forced);
int KitRecognizerClose(KitRecognizer* pRec, int forced);
int KitResultClose(KitResult* pResult);
void KitUnlinkObject(KitObjHeader* pObject);

// ---- kit_recognizer.cpp
int KitRecognizerSetParam(KitRecognizer* pRec, uint32_t paramId, int32_t value);

// ---- kit_result.cpp
void KitResultDataFree(KitBase* pBase, KitResultData* pData);
KitResultData* KitResultDataCopy(KitBase* pBase, const KitResultData* pData);

// ---- kit_stream.cpp (our stream reader): the host path behind a stream of ours, else null.
const char* KitStreamHostPath(const ST_STREAM_INTERFACE* pInterface, uintptr_t streamInstance);

// Reads a whole stream into memory from the base's heap (at most maxBytes), then closes the
// stream: the create calls take their stream over whatever happens.
int KitReadStream(KitBase* pBase, const ST_STREAM_INTERFACE* pInterface, uintptr_t streamInstance,
                  size_t maxBytes, uint8_t** ppData, size_t* pSize);

#endif
