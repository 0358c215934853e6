// The context: reads our .fcf file from its stream and resolves it against the acoustic model:
// every word of every phrase needs a pronunciation, from the model's dictionary or from the
// file's own "pron" lines. The phrases become one grammar search of the model's decoder.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/fsg_model.h>

#include "kit_confidence.h"
#include "kit_internal.h"

// The most bytes taken from the context stream, the same cap as the parser's own.
enum { MaxContextFileBytes = 262144 };

// Adds one pronunciation line. A word the dictionary knows gets it as a further alternative.
static int AddPron(KitBase* pBase, ps_decoder_t* pDecoder, const KitPron* pPron)
{
    // Room for every phone and its separating space: 32 phones of up to 7 characters, 31 spaces
    // and the NUL come to 256 bytes, which is exactly 32 * 8.
    char phones[KIT_MAX_PRON_PHONES * KIT_PHONE_SIZE];
    size_t used = 0;
    for (uint32_t i = 0; i < pPron->nbrPhones; i++) {
        used += (size_t)snprintf(phones + used, sizeof phones - used, i == 0 ? "%s" : " %s", pPron->phones[i]);
    }
    char name[KIT_WORD_SIZE + 8];
    snprintf(name, sizeof name, "%s", pPron->word);
    // Finds the first name not yet in the dictionary. For a word already known as "yes" and
    // "yes(2)", the line is added as "yes(3)". The 8 spare bytes of name hold the suffix.
    for (int alt = 2; alt < 100; alt++) {
        char* existing = ps_lookup_word(pDecoder, name);
        if (existing == NULL) {
            break;
        }
        // The pronunciation is only tested for existence. ps_lookup_word gives an allocated copy,
        // which is freed at once.
        ckd_free(existing);
        snprintf(name, sizeof name, "%s(%d)", pPron->word, alt);
    }
    // FALSE leaves the active search as it is. The grammar built later in CreateCtx is what takes
    // the new words up.
    if (ps_add_word(pDecoder, name, phones, FALSE) < 0) {
        return KitReportErrorF(pBase, KIT_ERR_FORMAT, "context refused", "pronunciation of \"%s\": a phone the model lacks",
                               pPron->word);
    }
    return 0;
}

// One grammar over the phrases: from the start state each phrase is a chain of its words to
// the phrases' end state, every phrase equally likely, and beside them the confidence's garbage
// path (kit_confidence.cpp), which may also come before or after a phrase. The engine adds
// silences and alternative pronunciations itself.
static fsg_model_t* BuildGrammar(ps_decoder_t* pDecoder, const char* name, const KitContextFile* pFile)
{
    logmath_t* lmath = ps_get_logmath(pDecoder);
    // The transition log probabilities are scaled by the decoder's own language weight.
    float32 lw = cmd_ln_float32_r(ps_get_config(pDecoder), "-lw");
    enum { Start = 0, Final = 1, PhraseEnd = 2, FirstGarbage = 3 };
    // The states are start, final, phrase end and the garbage states, plus one inner state between
    // each pair of adjacent words. For "turn on" and "stop" that is 5 + 1 + 0 = 6 states: "turn"
    // goes 0→5, "on" goes 5→2, and "stop" goes 0→2.
    int32 nbrStates = FirstGarbage + KIT_GARBAGE_STATES;
    for (uint32_t p = 0; p < pFile->nbrPhrases; p++) {
        nbrStates += (int32)pFile->phrases[p].nbrWords - 1;
    }
    fsg_model_t* fsg = fsg_model_init(name, lmath, lw, nbrStates);
    if (fsg == NULL) {
        return NULL;
    }
    fsg->start_state = Start;
    fsg->final_state = Final;
    int32 next = FirstGarbage + KIT_GARBAGE_STATES;
    int32 enter = KitConfidencePhraseEntry(pDecoder, pFile->nbrPhrases);
    for (uint32_t p = 0; p < pFile->nbrPhrases; p++) {
        const KitPhrase* pPhrase = &pFile->phrases[p];
        int32 from = Start;
        for (uint32_t w = 0; w < pPhrase->nbrWords; w++) {
            // A phrase's last word always lands in PhraseEnd. Earlier words go to fresh inner
            // states numbered from next, which stays below nbrStates by the count above.
            int32 to = w + 1 == pPhrase->nbrWords ? PhraseEnd : next++;
            int32 wid = fsg_model_word_add(fsg, pPhrase->words[w]);
            // Only the first word carries the entry probability. Later words score 0, the log of
            // certainty, so a phrase's length does not change its chance.
            fsg_model_trans_add(fsg, from, to, w == 0 ? enter : 0, wid);
            from = to;
        }
    }
    // The garbage path takes the states reserved above, which begin at FirstGarbage.
    if (KitConfidenceAddGarbage(fsg, pDecoder, Start, PhraseEnd, Final, FirstGarbage) != 0) {
        fsg_model_free(fsg);
        return NULL;
    }
    return fsg;
}

// Reads and parses the file, adds its pronunciations, checks that every phrase word has one, and
// then installs the grammar. Any failure after the object exists unlinks it, so no half-made
// context stays linked.
static int CreateCtx(KitAsr* pAsr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                     KitObject acMod, KitObject* pCtx)
{
    KitBase* pBase = pAsr->pBase;
    uint8_t* data = NULL;
    size_t size = 0;
    int code = KitReadStream(pBase, pStreamInterface, streamInstance, MaxContextFileBytes, &data, &size);
    if (code != KIT_OK) {
        return code;
    }
    KitAcMod* m = (KitAcMod*)KitObjectFromHandle(acMod, KIT_OBJ_ACMOD);
    // The handle must be an acoustic model made by this same recognizer component.
    if (m == NULL || m->header.pAsr != pAsr) {
        KitFree(pBase, data);
        return KitReportError(pBase, KIT_ERR_HANDLE, "not an acoustic model of this component", "lh_CreateCtx");
    }
    if (pCtx == NULL) {
        KitFree(pBase, data);
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no object place", "lh_CreateCtx");
    }
    KitContext* c = (KitContext*)KitNewObject(pAsr, KIT_OBJ_CONTEXT, sizeof(KitContext));
    if (c == NULL) {
        KitFree(pBase, data);
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_CreateCtx");
    }
    char reason[KIT_CONTEXT_ERROR_SIZE];
    // The file's words and phones are copied into the context's own record, so the raw bytes can
    // be freed right after.
    int bad = KitParseContextFile(data, size, &c->file, reason, sizeof reason);
    KitFree(pBase, data);
    if (bad) {
        KitUnlinkObject(&c->header);
        return KitReportError(pBase, KIT_ERR_FORMAT, "context file refused", reason);
    }

    ps_decoder_t* pDecoder = m->pDecoder;
    // Pronunciations go in before the word check below, so a word known only from a "pron" line
    // passes it.
    for (uint32_t i = 0; i < c->file.nbrProns; i++) {
        if ((code = AddPron(pBase, pDecoder, &c->file.prons[i])) != 0) {
            KitUnlinkObject(&c->header);
            return code;
        }
    }
    for (uint32_t p = 0; p < c->file.nbrPhrases; p++) {
        for (uint32_t w = 0; w < c->file.phrases[p].nbrWords; w++) {
            char* pron = ps_lookup_word(pDecoder, c->file.phrases[p].words[w]);
            if (pron == NULL) {
                code = KitReportErrorF(pBase, KIT_ERR_FORMAT, "context refused",
                                       "\"%s\" is in neither the dictionary nor the context's pronunciations",
                                       c->file.phrases[p].words[w]);
                KitUnlinkObject(&c->header);
                return code;
            }
            ckd_free(pron);
        }
    }
    // The model's counter gives each context a search name of its own in the shared decoder, such
    // as "kit-context-0" and then "kit-context-1". It advances even when the grammar is later
    // refused.
    snprintf(c->searchName, sizeof c->searchName, "kit-context-%u", m->nextContextNumber++);
    fsg_model_t* fsg = BuildGrammar(pDecoder, c->searchName, &c->file);
    int set = fsg != NULL ? ps_set_fsg(pDecoder, c->searchName, fsg) : -1;
    if (fsg != NULL) {
        fsg_model_free(fsg);    // the search holds its own reference
    }
    if (set < 0) {
        code = KitReportError(pBase, KIT_ERR_ENGINE, "engine refused the context's grammar", c->searchName);
        KitUnlinkObject(&c->header);
        return code;
    }
    // The context is linked to its model and counted only once the search is set. KitContextClose
    // undoes both.
    c->pAcMod = m;
    m->nbrContexts++;
    *pCtx = KitHandleOf(&c->header);
    return 0;
}

int lh_CreateCtx(KitComponent asr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                 uint32_t options, KitObject acMod, KitObject* pCtx)
{
    (void)options;
    // With no valid component the stream is never read, so it is closed here.
    KitAsr* pAsr = KitAsrFromHandle(asr);
    if (pAsr == NULL) {
        if (pStreamInterface != NULL && pStreamInterface->pfClose != NULL) {
            pStreamInterface->pfClose(streamInstance);
        }
        return KIT_ERR_HANDLE;
    }
    // Kept before the stream is read and closed, so that errors name the file.
    const char* hostPath = KitStreamHostPath(pStreamInterface, streamInstance);
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s", hostPath != NULL ? hostPath : "");
    // pLoadingFile points at this function's local copy, so it is cleared before the function
    // returns.
    pAsr->pBase->pLoadingFile = hostPath != NULL ? path : NULL;
    int code = CreateCtx(pAsr, pStreamInterface, streamInstance, acMod, pCtx);
    pAsr->pBase->pLoadingFile = NULL;
    return code;
}

int KitContextClose(KitContext* c, int forced)
{
    // A context that a recognizer still holds is refused unless forced. A forced close cuts the
    // link on both sides.
    if (c->pRecognizer != NULL) {
        if (!forced) {
            return KitReportError(c->header.pAsr->pBase, KIT_ERR_STATE, "context in use",
                                  "remove it from its recognizer first");
        }
        c->pRecognizer->pContext = NULL;
        c->pRecognizer = NULL;
    }
    // Drops the grammar search from the decoder under the name it was given at creation.
    ps_unset_search(c->pAcMod->pDecoder, c->searchName);
    c->pAcMod->nbrContexts--;
    KitUnlinkObject(&c->header);
    return 0;
}
