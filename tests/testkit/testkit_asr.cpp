// The test kit's lh_ operations: components and objects with labels, the acoustic model's
// information, the context, the recognizer and scripted N-best results. Every call is recorded
// and can be made to fail.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "testkit_internal.h"

// Names an object handle for the call record: "null" for a null pointer, the object's label when
// the handle carries the kit's kind and points at one of its objects (open or closed), and
// "foreign" otherwise.
static std::string ObjectLabel(KitObject object)
{
    return TkLabel(object.pObject, object.kind);
}

// Same naming as ObjectLabel, for component handles such as "base" and "asr".
static std::string ComponentLabel(KitComponent component)
{
    return TkLabel(component.pComponent, component.kind);
}

// Parameter identifiers record as "0x" and eight upper-case hex digits, so 255 records as
// 0x000000FF; the 16 bytes hold those ten characters and the terminator.
static std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Stream instances are the serial numbers st_CreateStreamReaderFromFile hands out, so the first
// stream records as "stream1".
static std::string StreamLabel(uintptr_t instance)
{
    return "stream" + TkNumber((long long)instance);
}

// A live result object behind the handle, or null.
static TkObject* LiveResult(KitObject result)
{
    // The rfind at position 0 is a starts-with test on the label, so only objects labelled
    // "result1", "result2", ... pass, and a result that has been closed gives null.
    TkObject* pObject = TkFind(result.pObject, result.kind);
    return pObject != nullptr && pObject->open && pObject->label.rfind("result", 0) == 0 ? pObject : nullptr;
}

extern "C" {

KitObject lh_GetNullObj(void)
{
    // Any failure scripted for this name is counted but ignored; the null value is always
    // returned.
    TkEnter("lh_GetNullObj", "");
    return KitObject{nullptr, 0};
}

KitComponent lh_GetNullComponent(void)
{
    TkEnter("lh_GetNullComponent", "");
    return KitComponent{nullptr, 0};
}

int lh_ObjIsNull(KitObject obj)
{
    TkEnter("lh_ObjIsNull", ObjectLabel(obj));
    // Only the pointer decides, so a handle with a null pointer is null whatever its kind.
    return obj.pObject == nullptr ? 1 : 0;
}

int lh_ObjClose(KitObject* pObj)
{
    // The label is taken before the handle is cleared, so the record names the object being
    // closed; pObj itself must not be null.
    int fail = TkEnter("lh_ObjClose", ObjectLabel(*pObj));
    if (fail != 0) {
        return fail;
    }
    // Closing the null object succeeds and changes nothing.
    if (pObj->pObject == nullptr) {
        return 0;
    }
    TkObject* pObject = TkFind(pObj->pObject, pObj->kind);
    // A second close of the same object, or a handle the kit did not make, gives 13; closed
    // objects stay in the state, which is why a double close is found.
    if (pObject == nullptr || !pObject->open) {
        return 13;
    }
    pObject->open = false;
    // The lists a result lent are freed here, so a caller that still reads them after the close
    // touches freed memory and the address sanitizer reports it.
    pObject->confLevels.reset();
    pObject->userIds.reset();
    *pObj = KitObject{nullptr, 0};
    return 0;
}

int lh_ComponentTerminate(KitComponent* pComponent)
{
    int fail = TkEnter("lh_ComponentTerminate", ComponentLabel(*pComponent));
    if (fail != 0) {
        return fail;
    }
    if (pComponent->pComponent == nullptr) {
        return 0;
    }
    // As with objects: a component terminated twice, or one the kit did not make, gives 13.
    TkObject* pObject = TkFind(pComponent->pComponent, pComponent->kind);
    if (pObject == nullptr || !pObject->open) {
        return 13;
    }
    pObject->open = false;
    *pComponent = KitComponent{nullptr, 0};
    return 0;
}

int lh_InitBase(const PH_HEAP_INTERFACE* pHeapInterface, uintptr_t heapInstance, KitErrorCallback pfError,
                void* pErrorUserData, KitComponent* pBase)
{
    // Only whether a heap with a malloc entry and an error callback were given is recorded; the
    // instance from ph_CreateWin32PrivateHeap records as 20137.
    int fail = TkEnter("lh_InitBase", TkArgs({pHeapInterface != nullptr && pHeapInterface->pfMalloc != nullptr ? "heap" : "noheap",
                                              TkNumber((long long)heapInstance), pfError != nullptr ? "callback" : "nocallback"}));
    if (fail != 0) {
        return fail;
    }
    // Kept for TestKitErrorCallback and TestKitErrorUserData, so a test can call the error
    // callback as the kit would; a failing call leaves the earlier ones in place.
    Tk().errorCallback = pfError;
    Tk().errorUserData = pErrorUserData;
    *pBase = TkComponentHandle(TkNew("base"));
    return 0;
}

int lh_ConfigSetParam(KitObject obj, uint32_t paramId, int32_t value)
{
    // The value is only recorded, e.g. "lh_ConfigSetParam(rec,0x2B7CEBF1,500)"; tests check
    // settings through the call record.
    return TkEnter("lh_ConfigSetParam", TkArgs({ObjectLabel(obj), Hex(paramId), TkNumber(value)}));
}

int lh_LogString(KitObject log, const char* text)
{
    return TkEnter("lh_LogString", TkArgs({ObjectLabel(log), text != nullptr ? text : "<none>"}));
}

int lh_InitAsr(KitComponent base, const PH_HEAP_INTERFACE* pHeapInterface, uintptr_t heapInstance, KitComponent* pAsr)
{
    // Unlike lh_InitBase, any non-null heap interface records as "heap", whether or not it has a
    // malloc entry.
    int fail = TkEnter("lh_InitAsr", TkArgs({ComponentLabel(base), pHeapInterface != nullptr ? "heap" : "noheap",
                                             TkNumber((long long)heapInstance)}));
    if (fail != 0) {
        return fail;
    }
    *pAsr = TkComponentHandle(TkNew("asr"));
    return 0;
}

int lh_CreateAcMod(KitComponent asr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                   uint32_t options, KitObject* pAcMod)
{
    (void)pStreamInterface;
    // The stream interface is ignored; only the instance is recorded, as "stream1", "stream2", ...
    int fail = TkEnter("lh_CreateAcMod", TkArgs({ComponentLabel(asr), StreamLabel(streamInstance), TkNumber(options)}));
    if (fail != 0) {
        return fail;
    }
    *pAcMod = TkObjectHandle(TkNew("acmod"));
    return 0;
}

int lh_AcModBorrowInfo(KitObject acMod, const KitAcModInfo** ppInfo)
{
    int fail = TkEnter("lh_AcModBorrowInfo", ObjectLabel(acMod));
    if (fail != 0) {
        return fail;
    }
    *ppInfo = &Tk().acModInfo;
    return 0;
}

int lh_CreateAudioTypeSamples(KitComponent asr, uint32_t sampleRate, KitObject* pAudioType)
{
    int fail = TkEnter("lh_CreateAudioTypeSamples", TkArgs({ComponentLabel(asr), TkNumber(sampleRate)}));
    if (fail != 0) {
        return fail;
    }
    *pAudioType = TkObjectHandle(TkNew("audiotype"));
    return 0;
}

int lh_CreateSingleThreadRec(KitComponent asr, const RecognizerCallbacks* pCallbacks, void* pUserData,
                             uint32_t bufferMs, KitObject audioType, KitObject* pRec)
{
    int fail = TkEnter("lh_CreateSingleThreadRec", TkArgs({ComponentLabel(asr), TkNumber(bufferMs), ObjectLabel(audioType)}));
    if (fail != 0) {
        return fail;
    }
    // The kit keeps its own copy of the callbacks record.
    Tk().callbacks = *pCallbacks;
    // lh_SingleThreadRecProcess calls through these for event and abort steps, so a recognizer
    // must be created before a queued call with such steps runs.
    Tk().callbackUserData = pUserData;
    *pRec = TkObjectHandle(TkNew("rec"));
    return 0;
}

int lh_CreateCtx(KitComponent asr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                 uint32_t options, KitObject acMod, KitObject* pCtx)
{
    (void)pStreamInterface;
    int fail = TkEnter("lh_CreateCtx", TkArgs({ComponentLabel(asr), StreamLabel(streamInstance), TkNumber(options),
                                               ObjectLabel(acMod)}));
    if (fail != 0) {
        return fail;
    }
    *pCtx = TkObjectHandle(TkNew("ctx"));
    return 0;
}

int lh_RecAddCtx(KitObject rec, KitObject ctx)
{
    return TkEnter("lh_RecAddCtx", TkArgs({ObjectLabel(rec), ObjectLabel(ctx)}));
}

int lh_RecRemoveCtx(KitObject rec, KitObject ctx)
{
    return TkEnter("lh_RecRemoveCtx", TkArgs({ObjectLabel(rec), ObjectLabel(ctx)}));
}

int lh_FxGetAbnormCondition(KitObject rec, uint32_t* pCondition)
{
    // Reports the value set by TestKitSetAbnormCondition, 0 after a reset.
    int fail = TkEnter("lh_FxGetAbnormCondition", ObjectLabel(rec));
    if (fail != 0) {
        return fail;
    }
    *pCondition = Tk().condition;
    return 0;
}

int lh_RecCreateResult(KitObject rec, KitObject* pResult)
{
    int fail = TkEnter("lh_RecCreateResult", ObjectLabel(rec));
    if (fail != 0) {
        return fail;
    }
    TkState& s = Tk();
    // Each call takes the oldest queued result; with none queued the call gives 14 after being
    // recorded.
    if (s.results.empty()) {
        return 14;   // nothing scripted
    }
    // The serial is reset only by TestKitReset, so labels are never reused within a test: the
    // first result is "result1", the next "result2", even after the first is closed.
    TkObject* pObject = TkNew("result" + TkNumber(++s.resultSerial));
    pObject->script = s.results.front();
    s.results.pop_front();
    const TestKitResult& script = pObject->script;
    // Heap arrays of exactly the scripted length, so a read past the end is caught; an empty list
    // still gets a valid array of zero elements.
    pObject->confLevels.reset(new uint32_t[script.confLevels.size()]);
    std::copy(script.confLevels.begin(), script.confLevels.end(), pObject->confLevels.get());
    pObject->userIds.reset(new uint32_t[script.userIds.size()]);
    std::copy(script.userIds.begin(), script.userIds.end(), pObject->userIds.get());
    *pResult = TkObjectHandle(pObject);
    return 0;
}

// The count can differ from the list: confLevels {5000} with confCount 3 lends one element and
// reports 3.
int lh_NBestResultBorrowConfLevels(KitObject result, const uint32_t** ppConfLevels, uint32_t* pCount)
{
    int fail = TkEnter("lh_NBestResultBorrowConfLevels", ObjectLabel(result));
    if (fail != 0) {
        return fail;
    }
    TkObject* pObject = LiveResult(result);
    if (pObject == nullptr) {
        return 15;
    }
    const TestKitResult& script = pObject->script;
    *ppConfLevels = pObject->confLevels.get();
    *pCount = (uint32_t)(script.confCount >= 0 ? script.confCount : (int64_t)script.confLevels.size());
    return 0;
}

int lh_NBestResultGetNbrHypotheses(KitObject result, uint32_t* pNbr)
{
    int fail = TkEnter("lh_NBestResultGetNbrHypotheses", ObjectLabel(result));
    if (fail != 0) {
        return fail;
    }
    TkObject* pObject = LiveResult(result);
    if (pObject == nullptr) {
        return 15;
    }
    *pNbr = pObject->script.nbrHypotheses;
    return 0;
}

int lh_NBestResultFetchHypothesis(KitObject result, uint32_t index, KitHypothesis** ppHypothesis)
{
    int fail = TkEnter("lh_NBestResultFetchHypothesis", TkArgs({ObjectLabel(result), TkNumber(index)}));
    if (fail != 0) {
        return fail;
    }
    TkObject* pObject = LiveResult(result);
    // The index is checked only against nbrHypotheses; every index below it gets the same words,
    // built from wordConfs.
    if (pObject == nullptr || index >= pObject->script.nbrHypotheses) {
        return 15;
    }
    const std::vector<uint32_t>& confs = pObject->script.wordConfs;
    // Each fetch makes a fresh hypothesis, so fetching the same index twice gives two distinct
    // ones, each of which must be handed back.
    auto held = std::make_unique<TkHypothesis>();
    memset(&held->hypothesis, 0, sizeof held->hypothesis);
    held->words.reset(new KitHypothesisWord[confs.size()]);
    for (size_t i = 0; i < confs.size(); i++) {
        memset(&held->words[i], 0, sizeof held->words[i]);
        held->words[i].conf = confs[i];
        // Words are named "word1", "word2", ..., cut to the text buffer's size.
        snprintf(held->words[i].text, sizeof held->words[i].text, "word%zu", i + 1);
    }
    const TestKitResult& script = pObject->script;
    // TestKitCommand(5, 7000) leaves hypothesisConf at -1, so the hypothesis gets 7000, the first
    // of {7000, 1200}; an empty list gives 0.
    if (script.hypothesisConf >= 0) {
        held->hypothesis.conf = (uint32_t)script.hypothesisConf;
    } else {
        held->hypothesis.conf = script.confLevels.empty() ? 0 : script.confLevels[0];
    }
    held->hypothesis.nbrWords = (uint32_t)confs.size();
    held->hypothesis.pWords = held->words.get();
    KitHypothesis* pHypothesis = &held->hypothesis;
    // Kept by the pointer handed out; TestKitOutstandingHypotheses counts these entries.
    Tk().hypotheses[pHypothesis] = std::move(held);
    *ppHypothesis = pHypothesis;
    return 0;
}

int lh_NBestResultReturnHypothesis(KitObject result, KitHypothesis* pHypothesis)
{
    int fail = TkEnter("lh_NBestResultReturnHypothesis", ObjectLabel(result));
    if (fail != 0) {
        return fail;
    }
    // The result handle is recorded but not checked; a pointer that was never handed out, or is
    // handed back twice, gives 15.
    return Tk().hypotheses.erase(pHypothesis) == 1 ? 0 : 15;
}

int lh_NBestResultBorrowTerminalUserIDs(KitObject result, uint32_t index, const uint32_t** ppUserIds, uint32_t* pCount)
{
    int fail = TkEnter("lh_NBestResultBorrowTerminalUserIDs", TkArgs({ObjectLabel(result), TkNumber(index)}));
    if (fail != 0) {
        return fail;
    }
    TkObject* pObject = LiveResult(result);
    if (pObject == nullptr || index >= pObject->script.nbrHypotheses) {
        return 15;
    }
    // Every index below nbrHypotheses lends the same list; TestKitCommand gives {9, id} with a
    // count of 2, and userIdCount overrides the count as confCount does.
    const TestKitResult& script = pObject->script;
    *ppUserIds = pObject->userIds.get();
    *pCount = (uint32_t)(script.userIdCount >= 0 ? script.userIdCount : (int64_t)script.userIds.size());
    return 0;
}

}  // extern "C"
