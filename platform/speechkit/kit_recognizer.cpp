// The audio type and the single-thread recognizer: its callbacks, its parameters, the context
// it listens with, and the abnormal condition it last reported.
#include <string.h>

#include "kit_frontend.h"
#include "kit_internal.h"
#include "kit_vad.h"

// Defaults, the same values the recognizer sets.
static const KitRecParams defaultParams = {1, 0, 300, 10000, 0, 250};

// The component handle is checked first; a stale or foreign one returns KIT_ERR_HANDLE without a
// report, since there is then no base whose error callback could take it. The same holds in every
// function below.
int lh_CreateAudioTypeSamples(KitComponent asr, uint32_t sampleRate, KitObject* pAudioType)
{
    KitAsr* pAsr = KitAsrFromHandle(asr);
    if (pAsr == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (pAudioType == NULL) {
        return KitReportError(pAsr->pBase, KIT_ERR_ARGUMENT, "no object place", "lh_CreateAudioTypeSamples");
    }
    // Both ends are taken: 8000 and 48000 Hz pass, 7999 Hz fails with KIT_ERR_ARGUMENT.
    if (sampleRate < 8000 || sampleRate > 48000) {
        return KitReportErrorF(pAsr->pBase, KIT_ERR_ARGUMENT, "sample rate out of range",
                               "%u Hz; 8000 to 48000 Hz are taken", sampleRate);
    }
    KitAudioType* t = (KitAudioType*)KitNewObject(pAsr, KIT_OBJ_AUDIOTYPE, sizeof(KitAudioType));
    if (t == NULL) {
        return KitReportError(pAsr->pBase, KIT_ERR_MEMORY, "out of memory", "lh_CreateAudioTypeSamples");
    }
    // The handle is written only once the record is complete, so on any failure the caller's place
    // is left as it was.
    t->sampleRate = sampleRate;
    *pAudioType = KitHandleOf(&t->header);
    return 0;
}

int lh_CreateSingleThreadRec(KitComponent asr, const RecognizerCallbacks* pCallbacks, void* pUserData,
                             uint32_t bufferMs, KitObject audioType, KitObject* pRec)
{
    KitAsr* pAsr = KitAsrFromHandle(asr);
    if (pAsr == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = pAsr->pBase;
    // The audio type only lends its sample rate, which is copied into the recognizer below.
    KitAudioType* t = (KitAudioType*)KitObjectFromHandle(audioType, KIT_OBJ_AUDIOTYPE);
    if (t == NULL) {
        return KitReportError(pBase, KIT_ERR_HANDLE, "not an audio type", "lh_CreateSingleThreadRec");
    }
    // Both callbacks are required because the processing call invokes pfEvent for every event and
    // pfAbort after every fetch without checking them.
    if (pRec == NULL || pCallbacks == NULL || pCallbacks->pfEvent == NULL || pCallbacks->pfAbort == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no object place or callback", "lh_CreateSingleThreadRec");
    }
    if (bufferMs > 60000) {
        return KitReportErrorF(pBase, KIT_ERR_ARGUMENT, "buffer too long", "%u ms; at most 60000", bufferMs);
    }
    KitRecognizer* r = (KitRecognizer*)KitNewObject(pAsr, KIT_OBJ_RECOGNIZER, sizeof(KitRecognizer));
    if (r == NULL) {
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_CreateSingleThreadRec");
    }
    // If the VAD cannot be had, the new record is taken off the component's object list again
    // before the error returns.
    r->pVad = (KitVad*)KitAllocZero(pBase, sizeof(KitVad));
    if (r->pVad == NULL) {
        KitUnlinkObject(&r->header);
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_CreateSingleThreadRec");
    }
    // The front end stays null here; the first processing call makes it, because only then is the
    // model's frame length known through the context.
    KitVadReset(r->pVad);
    r->callbacks = *pCallbacks;
    r->pUserData = pUserData;
    r->bufferMs = bufferMs;
    r->sampleRate = t->sampleRate;
    // The parameters start at 1 hypothesis, floor 0, 300 ms end silence, 10000 ms longest speech,
    // no no-speech limit and a tick every 250 ms.
    r->params = defaultParams;
    *pRec = KitHandleOf(&r->header);
    return 0;
}

int lh_RecAddCtx(KitObject rec, KitObject ctx)
{
    KitRecognizer* r = (KitRecognizer*)KitObjectFromHandle(rec, KIT_OBJ_RECOGNIZER);
    if (r == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = r->header.pAsr->pBase;
    // The context must belong to the same ASR component as the recognizer, not just be any live
    // context.
    KitContext* c = (KitContext*)KitObjectFromHandle(ctx, KIT_OBJ_CONTEXT);
    if (c == NULL || c->header.pAsr != r->header.pAsr) {
        return KitReportError(pBase, KIT_ERR_HANDLE, "not a context of this component", "lh_RecAddCtx");
    }
    if (r->processing) {
        return KitReportError(pBase, KIT_ERR_STATE, "recognizer busy", "contexts change between processing calls");
    }
    // The pairing is one to one, and both sides are checked. Adding a second context is refused,
    // and so is adding a context that is already on another recognizer.
    if (r->pContext != NULL || c->pRecognizer != NULL) {
        return KitReportError(pBase, KIT_ERR_STATE, "one context per recognizer",
                              "the recognizer or the context is already paired");
    }
    // The processing call takes the rate from the recognizer and the frame length from the model,
    // so they must agree. For example, a 16000 Hz audio type with an 8000 Hz model fails here.
    if (c->pAcMod->info.sampleRate != r->sampleRate) {
        return KitReportErrorF(pBase, KIT_ERR_STATE, "sample rates differ",
                               "audio type %u Hz, acoustic model %u Hz", r->sampleRate, c->pAcMod->info.sampleRate);
    }
    r->pContext = c;
    c->pRecognizer = r;
    return 0;
}

int lh_RecRemoveCtx(KitObject rec, KitObject ctx)
{
    KitRecognizer* r = (KitRecognizer*)KitObjectFromHandle(rec, KIT_OBJ_RECOGNIZER);
    if (r == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = r->header.pAsr->pBase;
    KitContext* c = (KitContext*)KitObjectFromHandle(ctx, KIT_OBJ_CONTEXT);
    // The pairing is checked before the busy state, so a wrong context reports KIT_ERR_STATE even
    // while processing.
    if (c == NULL || r->pContext != c) {
        return KitReportError(pBase, KIT_ERR_STATE, "context not added to this recognizer", "lh_RecRemoveCtx");
    }
    if (r->processing) {
        return KitReportError(pBase, KIT_ERR_STATE, "recognizer busy", "contexts change between processing calls");
    }
    r->pContext = NULL;
    c->pRecognizer = NULL;
    return 0;
}

int KitRecognizerSetParam(KitRecognizer* r, uint32_t paramId, int32_t value)
{
    KitBase* pBase = r->header.pAsr->pBase;
    int32_t* pField = NULL;
    int32_t minValue = 0, maxValue = 0;
    // The checks run in order: identifier, then range, then busy state. An unknown identifier
    // therefore reports KIT_ERR_PARAM even during processing, and the stored value stays untouched
    // on every failure.
    switch (paramId) {
    case KIT_PARAM_NBEST:
        pField = &r->params.nbest, minValue = 1, maxValue = 10;
        break;
    case KIT_PARAM_CONF_FLOOR:
        pField = &r->params.confFloor, minValue = 0, maxValue = 10000;
        break;
    case KIT_PARAM_EOS_SILENCE_MS:
        pField = &r->params.eosSilenceMs, minValue = 50, maxValue = 5000;
        break;
    case KIT_PARAM_MAX_SPEECH_MS:
        pField = &r->params.maxSpeechMs, minValue = 500, maxValue = 60000;
        break;
    case KIT_PARAM_NO_SPEECH_MS:
        pField = &r->params.noSpeechMs, minValue = 0, maxValue = 3600000;
        break;
    case KIT_PARAM_TICK_MS:
        pField = &r->params.tickMs, minValue = 10, maxValue = 10000;
        break;
    default:
        return KitReportErrorF(pBase, KIT_ERR_PARAM, "unknown parameter", "0x%08X", (unsigned)paramId);
    }
    // The bounds are inclusive. For example, tickMs 10 passes and 9 fails, and nbest 11 reports
    // "0x2B7CEBF1 = 11; 1 to 10 are taken".
    if (value < minValue || value > maxValue) {
        return KitReportErrorF(pBase, KIT_ERR_ARGUMENT, "parameter value out of range",
                               "0x%08X = %d; %d to %d are taken", (unsigned)paramId, (int)value, (int)minValue,
                               (int)maxValue);
    }
    // The processing call reads these fields frame by frame and sizes its buffers from them at the
    // start, so they must not change under it.
    if (r->processing) {
        return KitReportError(pBase, KIT_ERR_STATE, "recognizer busy", "parameters change between processing calls");
    }
    *pField = value;
    return 0;
}

int lh_FxGetAbnormCondition(KitObject rec, uint32_t* pCondition)
{
    KitRecognizer* r = (KitRecognizer*)KitObjectFromHandle(rec, KIT_OBJ_RECOGNIZER);
    if (r == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (pCondition == NULL) {
        return KitReportError(r->header.pAsr->pBase, KIT_ERR_ARGUMENT, "no place", "lh_FxGetAbnormCondition");
    }
    *pCondition = r->lastCondition;
    return 0;
}

// Close always succeeds and ignores forced. It first unpairs the context, so the context can be
// added elsewhere or closed. It then releases the last result, the utterance buffer, the VAD and
// the front end before unlinking the record.
int KitRecognizerClose(KitRecognizer* r, int forced)
{
    (void)forced;
    KitBase* pBase = r->header.pAsr->pBase;
    if (r->pContext != NULL) {
        r->pContext->pRecognizer = NULL;
        r->pContext = NULL;
    }
    KitResultDataFree(pBase, r->pLastResult);
    KitFree(pBase, r->pUtterance);
    KitFree(pBase, r->pVad);
    KitFrontEndFree(r->pFrontEnd);
    KitUnlinkObject(&r->header);
    return 0;
}
