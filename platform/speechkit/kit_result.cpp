// N-best result objects: a copy of what the recognizer's last utterance produced, with the
// confidence list, the hypotheses and their words, and each hypothesis's two terminal user ids.
#include <string.h>

#include "kit_internal.h"

// Frees each hypothesis's word array, then the hypothesis and confidence arrays, then the record;
// a null record does nothing. Only the first nbrHyps hypotheses are visited, so a partly built
// copy must set nbrHyps to the number of word arrays it actually holds.
void KitResultDataFree(KitBase* pBase, KitResultData* pData)
{
    if (pData == NULL) {
        return;
    }
    for (uint32_t i = 0; i < pData->nbrHyps; i++) {
        KitFree(pBase, pData->pHyps[i].pWords);
    }
    KitFree(pBase, pData->pHyps);
    KitFree(pBase, pData->pConfLevels);
    KitFree(pBase, pData);
}

// Builds a deep copy whose arrays are all allocated here, so it shares no array with the source.
// Even an empty source gets one-entry arrays for confidences and words.
KitResultData* KitResultDataCopy(KitBase* pBase, const KitResultData* pSource)
{
    // The zeroed record starts with nbrHyps 0, so a free after a failed array allocation releases
    // no word arrays.
    KitResultData* d = (KitResultData*)KitAllocZero(pBase, sizeof *d);
    if (d == NULL) {
        return NULL;
    }
    // The confidence list always has room for one entry, so that it is never a null array.
    uint32_t n = pSource->nbrHyps;
    d->pConfLevels = (uint32_t*)KitAllocZero(pBase, sizeof(uint32_t) * (n > 0 ? n : 1));
    d->pHyps = (KitResultHyp*)KitAllocZero(pBase, sizeof(KitResultHyp) * (n > 0 ? n : 1));
    if (d->pConfLevels == NULL || d->pHyps == NULL) {
        KitResultDataFree(pBase, d);
        return NULL;
    }
    for (uint32_t i = 0; i < n; i++) {
        const KitResultHyp* s = &pSource->pHyps[i];
        KitResultHyp* h = &d->pHyps[i];
        uint32_t words = s->hyp.nbrWords;
        h->pWords = (KitHypothesisWord*)KitAllocZero(pBase, sizeof(KitHypothesisWord) * (words > 0 ? words : 1));
        if (h->pWords == NULL) {
            // Hypotheses 0 to i-1 already own word arrays. With nbrHyps set to i, the free
            // releases exactly those: a failure at i = 2 frees the words of hypotheses 0 and 1.
            d->nbrHyps = i;
            KitResultDataFree(pBase, d);
            return NULL;
        }
        if (words > 0) {
            memcpy(h->pWords, s->pWords, sizeof(KitHypothesisWord) * words);
        }
        // Copying the whole hypothesis also copies the source's pWords. The next line repoints it
        // at this copy's own words, because the recognizer reads words through hyp.pWords.
        h->hyp = s->hyp;
        h->hyp.pWords = h->pWords;
        h->userIds[0] = s->userIds[0];
        h->userIds[1] = s->userIds[1];
        h->fetched = 0;
        d->pConfLevels[i] = pSource->pConfLevels[i];
        // Raising the count only after a hypothesis is complete keeps the rule that
        // KitResultDataFree relies on.
        d->nbrHyps = i + 1;
    }
    return d;
}

// The handle is checked first because the error-reporting base is reached through the recognizer.
// A result can only be made once the recognizer holds a last result.
int lh_RecCreateResult(KitObject rec, KitObject* pResult)
{
    KitRecognizer* r = (KitRecognizer*)KitObjectFromHandle(rec, KIT_OBJ_RECOGNIZER);
    if (r == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = r->header.pAsr->pBase;
    if (pResult == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no object place", "lh_RecCreateResult");
    }
    if (r->pLastResult == NULL) {
        return KitReportError(pBase, KIT_ERR_STATE, "no result yet", "lh_RecCreateResult comes after a result event");
    }
    KitResult* res = (KitResult*)KitNewObject(r->header.pAsr, KIT_OBJ_RESULT, sizeof(KitResult));
    // If the object was made but the copy failed, the object is unlinked so no half-made result
    // stays reachable. Both failures are reported as out of memory.
    if (res == NULL || (res->pData = KitResultDataCopy(pBase, r->pLastResult)) == NULL) {
        if (res != NULL) {
            KitUnlinkObject(&res->header);
        }
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_RecCreateResult");
    }
    *pResult = KitHandleOf(&res->header);
    return 0;
}

int KitResultClose(KitResult* res)
{
    KitResultDataFree(res->header.pAsr->pBase, res->pData);
    KitUnlinkObject(&res->header);
    return 0;
}

static KitResult* ResultOf(KitObject result)
{
    return (KitResult*)KitObjectFromHandle(result, KIT_OBJ_RESULT);
}

// Hands out the result's own array, not a copy. The count can be 0 while the array still has its
// one spare entry.
int lh_NBestResultBorrowConfLevels(KitObject result, const uint32_t** ppConfLevels, uint32_t* pCount)
{
    KitResult* res = ResultOf(result);
    if (res == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (ppConfLevels == NULL || pCount == NULL) {
        return KitReportError(res->header.pAsr->pBase, KIT_ERR_ARGUMENT, "no place", "lh_NBestResultBorrowConfLevels");
    }
    *ppConfLevels = res->pData->pConfLevels;
    *pCount = res->pData->nbrHyps;
    return 0;
}

int lh_NBestResultGetNbrHypotheses(KitObject result, uint32_t* pNbr)
{
    KitResult* res = ResultOf(result);
    if (res == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (pNbr == NULL) {
        return KitReportError(res->header.pAsr->pBase, KIT_ERR_ARGUMENT, "no place", "lh_NBestResultGetNbrHypotheses");
    }
    *pNbr = res->pData->nbrHyps;
    return 0;
}

// The address handed out lies inside the result, and the fetched flag lets
// lh_NBestResultReturnHypothesis match it later by that address.
int lh_NBestResultFetchHypothesis(KitObject result, uint32_t index, KitHypothesis** ppHypothesis)
{
    KitResult* res = ResultOf(result);
    if (res == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = res->header.pAsr->pBase;
    if (ppHypothesis == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no place", "lh_NBestResultFetchHypothesis");
    }
    // Indexes run from 0 to nbrHyps - 1: with 3 hypotheses, index 3 is refused.
    if (index >= res->pData->nbrHyps) {
        return KitReportErrorF(pBase, KIT_ERR_ARGUMENT, "no such hypothesis", "index %u of %u", index,
                               res->pData->nbrHyps);
    }
    res->pData->pHyps[index].fetched = 1;
    *ppHypothesis = &res->pData->pHyps[index].hyp;
    return 0;
}

// A pointer counts only if it is the address of one of this result's hypotheses and is currently
// fetched. Returning it twice, passing null, or passing a hypothesis from another result falls
// through to the argument error.
int lh_NBestResultReturnHypothesis(KitObject result, KitHypothesis* pHypothesis)
{
    KitResult* res = ResultOf(result);
    if (res == NULL) {
        return KIT_ERR_HANDLE;
    }
    for (uint32_t i = 0; i < res->pData->nbrHyps; i++) {
        if (&res->pData->pHyps[i].hyp == pHypothesis && res->pData->pHyps[i].fetched) {
            res->pData->pHyps[i].fetched = 0;
            return 0;
        }
    }
    return KitReportError(res->header.pAsr->pBase, KIT_ERR_ARGUMENT, "not a fetched hypothesis of this result",
                          "lh_NBestResultReturnHypothesis");
}

int lh_NBestResultBorrowTerminalUserIDs(KitObject result, uint32_t index, const uint32_t** ppUserIds,
                                        uint32_t* pCount)
{
    KitResult* res = ResultOf(result);
    if (res == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = res->header.pAsr->pBase;
    if (ppUserIds == NULL || pCount == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no place", "lh_NBestResultBorrowTerminalUserIDs");
    }
    if (index >= res->pData->nbrHyps) {
        return KitReportErrorF(pBase, KIT_ERR_ARGUMENT, "no such hypothesis", "index %u of %u", index,
                               res->pData->nbrHyps);
    }
    *ppUserIds = res->pData->pHyps[index].userIds;
    *pCount = 2;
    return 0;
}
