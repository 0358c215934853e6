// The kit's base: null handles, the base and ASR components, the registry that tells live
// handles from stale ones, object release, parameters, and kit errors on their way to the
// debug output and the error callback. Terminating a component releases everything made under
// it, since the recognizer's failure path closes no object one by one.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <sphinxbase/err.h>

#include "ce_system.h"
#include "kit_internal.h"

// Head of the registry of live bases. Each base made by lh_InitBase is pushed at the front, and
// every handle lookup walks this list, so a handle whose base or component has been terminated no
// longer matches and is rejected.
static KitBase* liveBases = NULL;

// Terminate and close write this {NULL, 0} handle back into the caller's place on success, so a
// second close or terminate on the same place is a no-op that returns 0.
KitObject lh_GetNullObj(void)
{
    KitObject obj = {NULL, 0};
    return obj;
}

KitComponent lh_GetNullComponent(void)
{
    KitComponent component = {NULL, 0};
    return component;
}

// Only the pointer is tested; a handle with a null pointer is null whatever its kind.
int lh_ObjIsNull(KitObject obj)
{
    return obj.pObject == NULL ? 1 : 0;
}

// Returns the code it was given, so callers can write "return KitReportError(...)". With file
// "a.dic", message "no words" and no details, the debug line reads "speech kit: a.dic: no words".
// The callback is called only when a base is given.
int KitReportError(KitBase* pBase, int code, const char* message, const char* details)
{
    // As the platform's parts do on the instrument: the caller's callback may log it or not,
    // the debug output always hears which file and why.
    const char* file = pBase != NULL ? pBase->pLoadingFile : NULL;
    ce_DebugLine("speech kit: %s%s%s%s%s", file != NULL ? file : "", file != NULL ? ": " : "",
                 message != NULL ? message : "error", details != NULL ? ": " : "", details != NULL ? details : "");
    if (pBase != NULL && pBase->pfError != NULL) {
        pBase->pfError(pBase->pErrorUserData, code, message, details);
    }
    return code;
}

int KitReportErrorF(KitBase* pBase, int code, const char* message, const char* detailsFormat, ...)
{
    // vsnprintf truncates the formatted details to 511 characters plus the terminator.
    char details[512];
    va_list args;
    va_start(args, detailsFormat);
    vsnprintf(details, sizeof details, detailsFormat, args);
    va_end(args);
    return KitReportError(pBase, code, message, details);
}

// pBase must be non-null; every allocation of the kit goes through the base's private heap.
void* KitAlloc(KitBase* pBase, size_t size)
{
    return pBase->heap.pfMalloc(pBase->heapInstance, size);
}

void* KitAllocZero(KitBase* pBase, size_t size)
{
    return pBase->heap.pfCalloc(pBase->heapInstance, 1, size);
}

// A null pointer is ignored, so failure paths can free buffers that were never allocated.
void KitFree(KitBase* pBase, void* p)
{
    if (p != NULL) {
        pBase->heap.pfFree(pBase->heapInstance, p);
    }
}

// A handle counts as a base only if its kind says so and its pointer is still in the registry, so
// a pointer left over from a terminated base yields NULL.
static KitBase* BaseFromHandle(KitComponent base)
{
    if (base.kind != KIT_COMP_BASE) {
        return NULL;
    }
    for (KitBase* b = liveBases; b != NULL; b = b->pNext) {
        if ((void*)b == base.pComponent) {
            return b;
        }
    }
    return NULL;
}

// Searches every ASR component of every live base; a stale or foreign pointer yields NULL.
KitAsr* KitAsrFromHandle(KitComponent asr)
{
    if (asr.kind != KIT_COMP_ASR) {
        return NULL;
    }
    for (KitBase* b = liveBases; b != NULL; b = b->pNext) {
        for (KitAsr* a = b->pAsrList; a != NULL; a = a->pNext) {
            if ((void*)a == asr.pComponent) {
                return a;
            }
        }
    }
    return NULL;
}

// Both the handle's kind and the stored header's kind must equal the wanted kind. A live pointer
// paired with a different kind yields NULL rather than a mistyped object.
KitObjHeader* KitObjectFromHandle(KitObject obj, uint32_t kind)
{
    if (obj.pObject == NULL || obj.kind != kind) {
        return NULL;
    }
    for (KitBase* b = liveBases; b != NULL; b = b->pNext) {
        for (KitAsr* a = b->pAsrList; a != NULL; a = a->pNext) {
            for (KitObjHeader* o = a->pObjects; o != NULL; o = o->pNext) {
                if ((void*)o == obj.pObject) {
                    return o->kind == kind ? o : NULL;
                }
            }
        }
    }
    return NULL;
}

// Any live object of any kind, for the calls that take every kind.
static KitObjHeader* AnyObjectFromHandle(KitObject obj)
{
    // A handle whose kind is not in this list yields NULL without searching.
    static const uint32_t kinds[] = {KIT_OBJ_ACMOD, KIT_OBJ_AUDIOTYPE, KIT_OBJ_CONTEXT, KIT_OBJ_RECOGNIZER,
                                     KIT_OBJ_RESULT};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++) {
        if (obj.kind == kinds[i]) {
            return KitObjectFromHandle(obj, kinds[i]);
        }
    }
    return NULL;
}

// The object is zeroed, so pPrev starts null, and pushed at the front of its component's doubly
// linked list. size must cover the object type, whose KitObjHeader must come first for the casts
// elsewhere to hold.
void* KitNewObject(KitAsr* pAsr, uint32_t kind, size_t size)
{
    KitObjHeader* o = (KitObjHeader*)KitAllocZero(pAsr->pBase, size);
    if (o == NULL) {
        return NULL;
    }
    o->kind = kind;
    o->pAsr = pAsr;
    o->pNext = pAsr->pObjects;
    if (pAsr->pObjects != NULL) {
        pAsr->pObjects->pPrev = o;
    }
    pAsr->pObjects = o;
    return o;
}

// o must be in its component's list. Unlinking patches the neighbours, or the list head when o is
// first; afterwards o is freed and must not be used.
void KitUnlinkObject(KitObjHeader* o)
{
    KitAsr* pAsr = o->pAsr;
    if (o->pPrev != NULL) {
        o->pPrev->pNext = o->pNext;
    } else {
        pAsr->pObjects = o->pNext;
    }
    if (o->pNext != NULL) {
        o->pNext->pPrev = o->pPrev;
    }
    KitFree(pAsr->pBase, o);
}

// The kind is taken from the header, so the handle always agrees with the object.
KitObject KitHandleOf(KitObjHeader* pObject)
{
    KitObject obj = {pObject, pObject->kind};
    return obj;
}

// Acoustic models, contexts and recognizers get the forced flag from the caller; results close
// without it. Any other kind, such as audio types, needs no teardown and is only unlinked and
// freed.
static int CloseObject(KitObjHeader* o, int forced)
{
    switch (o->kind) {
    case KIT_OBJ_ACMOD:
        return KitAcModClose((KitAcMod*)o, forced);
    case KIT_OBJ_CONTEXT:
        return KitContextClose((KitContext*)o, forced);
    case KIT_OBJ_RECOGNIZER:
        return KitRecognizerClose((KitRecognizer*)o, forced);
    case KIT_OBJ_RESULT:
        return KitResultClose((KitResult*)o);
    default:
        KitUnlinkObject(o);
        return 0;
    }
}

// A null place is an argument error, and a null handle closes successfully. An unknown or stale
// handle gives KIT_ERR_HANDLE without a report, since there is no base to report to. On failure
// the caller's handle is left as it was.
int lh_ObjClose(KitObject* pObj)
{
    if (pObj == NULL) {
        return KIT_ERR_ARGUMENT;
    }
    if (pObj->pObject == NULL) {
        *pObj = lh_GetNullObj();
        return 0;
    }
    KitObjHeader* o = AnyObjectFromHandle(*pObj);
    if (o == NULL) {
        return KIT_ERR_HANDLE;
    }
    // While a processing call is running on the component, every kind except results is refused.
    if (o->pAsr->busy > 0 && o->kind != KIT_OBJ_RESULT) {
        return KitReportError(o->pAsr->pBase, KIT_ERR_STATE, "object in use",
                              "only result objects may be closed during a processing call");
    }
    int code = CloseObject(o, 0);
    if (code == 0) {
        *pObj = lh_GetNullObj();
    }
    return code;
}

// Releases every object of an ASR component, in an order that keeps each release valid:
// results, recognizers (which let go of their contexts), contexts, then the rest.
static void ReleaseObjects(KitAsr* pAsr)
{
    static const uint32_t order[] = {KIT_OBJ_RESULT, KIT_OBJ_RECOGNIZER, KIT_OBJ_CONTEXT, KIT_OBJ_AUDIOTYPE,
                                     KIT_OBJ_ACMOD};
    // One pass over the list per kind, in the order of the table; return codes of forced closes
    // are not checked.
    for (size_t i = 0; i < sizeof order / sizeof order[0]; i++) {
        KitObjHeader* o = pAsr->pObjects;
        while (o != NULL) {
            // The next link is read before the close, because closing frees o.
            KitObjHeader* next = o->pNext;
            if (o->kind == order[i]) {
                CloseObject(o, 1);
            }
            o = next;
        }
    }
}

// pAsr must be in its base's list; its objects are released before the component itself is
// unlinked and freed.
static void TerminateAsr(KitAsr* pAsr)
{
    KitBase* pBase = pAsr->pBase;
    ReleaseObjects(pAsr);
    KitAsr** ppLink = &pBase->pAsrList;
    while (*ppLink != pAsr) {
        ppLink = &(*ppLink)->pNext;
    }
    *ppLink = pAsr->pNext;
    KitFree(pBase, pAsr);
}

// The handle is tried as an ASR component first, then as a base; neither match gives
// KIT_ERR_HANDLE.
int lh_ComponentTerminate(KitComponent* pComponent)
{
    if (pComponent == NULL) {
        return KIT_ERR_ARGUMENT;
    }
    if (pComponent->pComponent == NULL) {
        *pComponent = lh_GetNullComponent();
        return 0;
    }
    KitAsr* pAsr = KitAsrFromHandle(*pComponent);
    if (pAsr != NULL) {
        if (pAsr->busy > 0) {
            return KitReportError(pAsr->pBase, KIT_ERR_STATE, "component in use",
                                  "a processing call is running on one of its recognizers");
        }
        TerminateAsr(pAsr);
        *pComponent = lh_GetNullComponent();
        return 0;
    }
    KitBase* pBase = BaseFromHandle(*pComponent);
    if (pBase == NULL) {
        return KIT_ERR_HANDLE;
    }
    // Every ASR component of the base is checked for a running call before anything is released,
    // so a refused terminate leaves the base whole.
    for (KitAsr* a = pBase->pAsrList; a != NULL; a = a->pNext) {
        if (a->busy > 0) {
            return KitReportError(pBase, KIT_ERR_STATE, "component in use",
                                  "a processing call is running on one of its recognizers");
        }
    }
    // ASR components still alive go with their base.
    while (pBase->pAsrList != NULL) {
        TerminateAsr(pBase->pAsrList);
    }
    KitBase** ppLink = &liveBases;
    while (*ppLink != pBase) {
        ppLink = &(*ppLink)->pNext;
    }
    *ppLink = pBase->pNext;
    // The heap interface lives inside the base, so it is copied out before the base's own memory
    // is freed with it.
    PH_HEAP_INTERFACE heap = pBase->heap;
    heap.pfFree(pBase->heapInstance, pBase);
    *pComponent = lh_GetNullComponent();
    return 0;
}

// Before a base exists there is nothing to report through, so KitReportError(NULL, ...) only
// writes the debug line and the callback is called here directly. All four heap functions are
// required, pfRealloc included.
int lh_InitBase(const PH_HEAP_INTERFACE* pHeapInterface, uintptr_t heapInstance, KitErrorCallback pfError,
                void* pErrorUserData, KitComponent* pBase)
{
    if (pBase == NULL) {
        return KIT_ERR_ARGUMENT;
    }
    if (pHeapInterface == NULL || pHeapInterface->pfMalloc == NULL || pHeapInterface->pfCalloc == NULL ||
        pHeapInterface->pfRealloc == NULL || pHeapInterface->pfFree == NULL) {
        KitReportError(NULL, KIT_ERR_ARGUMENT, "no private heap", "lh_InitBase needs a heap interface");
        if (pfError != NULL) {
            pfError(pErrorUserData, KIT_ERR_ARGUMENT, "no private heap", "lh_InitBase needs a heap interface");
        }
        return KIT_ERR_ARGUMENT;
    }
    KitBase* b = (KitBase*)pHeapInterface->pfCalloc(heapInstance, 1, sizeof *b);
    if (b == NULL) {
        KitReportError(NULL, KIT_ERR_MEMORY, "out of memory", "lh_InitBase");
        if (pfError != NULL) {
            pfError(pErrorUserData, KIT_ERR_MEMORY, "out of memory", "lh_InitBase");
        }
        return KIT_ERR_MEMORY;
    }
    // The engine's own logging stays off: the program prints only what it prints itself.
    err_set_logfp(NULL);
    b->kind = KIT_COMP_BASE;
    b->heap = *pHeapInterface;
    b->heapInstance = heapInstance;
    b->pfError = pfError;
    b->pErrorUserData = pErrorUserData;
    // The new base goes to the front of the registry and only then is handed out, so its handle
    // resolves at once.
    b->pNext = liveBases;
    liveBases = b;
    pBase->pComponent = b;
    pBase->kind = KIT_COMP_BASE;
    return 0;
}

// The heap check compares only pfMalloc and the instance with the base's; the component then
// allocates from the base's heap.
int lh_InitAsr(KitComponent base, const PH_HEAP_INTERFACE* pHeapInterface, uintptr_t heapInstance,
               KitComponent* pAsr)
{
    KitBase* pBase = BaseFromHandle(base);
    if (pBase == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (pAsr == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no component place", "lh_InitAsr");
    }
    // The ASR component allocates from its base's heap; the interface given here must be the same.
    if (pHeapInterface == NULL || pHeapInterface->pfMalloc != pBase->heap.pfMalloc ||
        heapInstance != pBase->heapInstance) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "heap differs from the base component's", "lh_InitAsr");
    }
    KitAsr* a = (KitAsr*)KitAllocZero(pBase, sizeof *a);
    if (a == NULL) {
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_InitAsr");
    }
    a->kind = KIT_COMP_ASR;
    a->pBase = pBase;
    a->pNext = pBase->pAsrList;
    pBase->pAsrList = a;
    pAsr->pComponent = a;
    pAsr->kind = KIT_COMP_ASR;
    return 0;
}

// Only recognizers take parameters. A parameter on any other object is reported with its id in
// hex: id 26 appears as "parameter 0x0000001A".
int lh_ConfigSetParam(KitObject obj, uint32_t paramId, int32_t value)
{
    KitObjHeader* o = AnyObjectFromHandle(obj);
    if (o == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (o->kind != KIT_OBJ_RECOGNIZER) {
        return KitReportErrorF(o->pAsr->pBase, KIT_ERR_PARAM, "no parameters on this object",
                               "parameter 0x%08X", (unsigned)paramId);
    }
    return KitRecognizerSetParam((KitRecognizer*)o, paramId, value);
}

// This kit makes no log objects, so no handle names one.
int lh_LogString(KitObject log, const char* text)
{
    (void)log;
    (void)text;
    return KIT_ERR_HANDLE;
}

// The outputs are cleared first, so on any failure the caller sees NULL and 0. Once the interface
// is complete, the stream is closed exactly once, whatever the outcome; with an incomplete
// interface it is not closed.
int KitReadStream(KitBase* pBase, const ST_STREAM_INTERFACE* pInterface, uintptr_t streamInstance,
                  size_t maxBytes, uint8_t** ppData, size_t* pSize)
{
    *ppData = NULL;
    *pSize = 0;
    if (pInterface == NULL || pInterface->pfRead == NULL || pInterface->pfSize == NULL ||
        pInterface->pfClose == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no stream", "the stream interface is incomplete");
    }
    size_t size = 0;
    int code = KIT_OK;
    uint8_t* data = NULL;
    if (pInterface->pfSize(streamInstance, &size) != 0) {
        code = KitReportError(pBase, KIT_ERR_FILE, "stream size unknown", NULL);
    } else if (size > maxBytes) {
        code = KitReportErrorF(pBase, KIT_ERR_FORMAT, "file too large", "%zu bytes, at most %zu", size, maxBytes);
    } else if ((data = (uint8_t*)KitAlloc(pBase, size > 0 ? size : 1)) == NULL) {
        code = KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "reading a stream");
    } else {
        size_t have = 0;
        while (have < size) {
            size_t got = 0;
            // A read that claims more bytes than were asked for counts as a failure, so have never
            // passes size.
            if (pInterface->pfRead(streamInstance, data + have, size - have, &got) != 0 || got > size - have) {
                code = KitReportError(pBase, KIT_ERR_FILE, "stream read failed", NULL);
                break;
            }
            // A read of zero bytes before size is reached would otherwise loop forever; it is
            // reported with the count read so far, such as "100 of 400 bytes".
            if (got == 0) {
                code = KitReportErrorF(pBase, KIT_ERR_FILE, "stream shorter than its size", "%zu of %zu bytes",
                                       have, size);
                break;
            }
            have += got;
        }
    }
    pInterface->pfClose(streamInstance);
    // On failure the partial buffer is freed here; on success it belongs to the caller, who must
    // free it from the base's heap.
    if (code != KIT_OK) {
        KitFree(pBase, data);
        return code;
    }
    *ppData = data;
    *pSize = size;
    return KIT_OK;
}
