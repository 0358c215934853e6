// The processing call of the single-thread recognizer: one capture per call. It starts the
// capture, pulls audio through the fetch entry, finds the begin and end of speech, feeds the
// speech (with a little audio before it) to the engine, raises the events (begin of speech,
// abnormal input, a timer tick per 250 ms of audio taken in, the result), asks the abort
// callback after every fetch, and stops the capture before it returns.
#include <limits.h>
#include <string.h>

#include <pocketsphinx.h>

#include "kit_confidence.h"
#include "kit_frontend.h"
#include "kit_internal.h"
#include "kit_vad.h"

enum {
    PreRollMs = 250,            // audio before the begin of speech that the engine also gets
    MaxFrameSamples = 2400,     // 50 ms at 48 kHz
    MaxNbestTries = 50          // N-best entries looked at for distinct phrases
};

// A noise floor from this level up (dB of mean square; full scale is about 90) is noise worth
// taking out: about -60 dBFS. A quiet room stays well below, fan, hum or hiss 20 dB under the
// voice well above.
static const float NoisyFloorDb = 30.0f;
// Noise with this share of its power above 1 kHz is broadband (pink noise: about a third;
// brown noise: 5 %; hum: none).
static const double BroadbandShare = 0.15;
// A garbage frame counts as extra speech when its energy stands this far over the noise floor.
static const float GarbageSpeechDb = 6.0f;

enum Outcome { GoOn = 0, UtteranceDone, NoSpeech };

typedef struct Capture {
    KitRecognizer* r;
    KitBase* pBase;
    KitContext* pContext;
    ps_decoder_t* pDecoder;
    uint32_t rate;
    uint32_t frameMs;
    uint32_t frameSamples;
    uint32_t eosFrames;
    size_t preRollSamples;      // kept while waiting for speech: pre-roll plus the onset window
    int16_t frame[MaxFrameSamples];
    uint32_t frameFill;
    uint8_t carryByte;          // the first byte of a sample split between two fetches
    int haveCarry;
    uint64_t samples;           // taken in since the capture started
    uint32_t raised;            // conditions raised during this capture, one bit per code
    int inUtterance;
    uint64_t utteranceStart;    // capture sample of the utterance buffer's first sample
    uint64_t onset;             // capture sample where speech began
    size_t length;              // samples in the utterance buffer
    float* pAboveFloor;         // per frame of the capture (a ring over the utterance buffer):
    size_t aboveFloorSize;      // how far its energy stood over the noise floor
} Capture;

static int32_t MsAt(const Capture* c, uint64_t sample)
{
    uint64_t ms = sample * 1000 / c->rate;
    return ms > INT32_MAX ? INT32_MAX : (int32_t)ms;
}

static int Raise(Capture* c, uint32_t flags, uint64_t atSample)
{
    if (c->r->callbacks.pfEvent(c->r->pUserData, flags, MsAt(c, atSample)) != 0) {
        return KitReportErrorF(c->pBase, KIT_ERR_CALLBACK, "event callback failed", "event 0x%X", (unsigned)flags);
    }
    return 0;
}

// Each abnormal condition is raised at most once per capture.
static int RaiseCondition(Capture* c, uint32_t condition)
{
    if (c->raised & (1u << condition)) {
        return 0;
    }
    c->raised |= 1u << condition;
    c->r->lastCondition = condition;
    return Raise(c, LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND, c->samples);
}

static int Feed(Capture* c, const int16_t* samples, size_t count)
{
    if (count > 0 && ps_process_raw(c->pDecoder, samples, count, FALSE, FALSE) < 0) {
        return KitReportError(c->pBase, KIT_ERR_ENGINE, "engine refused audio", NULL);
    }
    return 0;
}

static int BeginUtterance(Capture* c, uint32_t onsetFrames)
{
    // Keep the pre-roll and the onset window, drop what came before.
    size_t keep = (size_t)(PreRollMs / c->frameMs + onsetFrames + 1) * c->frameSamples;
    if (keep > c->length) {
        keep = c->length;
    }
    memmove(c->r->pUtterance, c->r->pUtterance + (c->length - keep), keep * sizeof(int16_t));
    c->length = keep;
    c->utteranceStart = c->samples - keep;
    c->onset = c->samples - (uint64_t)(onsetFrames + 1) * c->frameSamples;
    // Selected anew each time: the confidence pass and other recognizers use other searches.
    if (ps_set_search(c->pDecoder, c->pContext->searchName) != 0) {
        return KitReportError(c->pBase, KIT_ERR_ENGINE, "engine lost the context's search", c->pContext->searchName);
    }
    if (ps_start_utt(c->pDecoder) < 0) {
        return KitReportError(c->pBase, KIT_ERR_ENGINE, "engine refused to start an utterance", NULL);
    }
    c->inUtterance = 1;
    int code = Feed(c, c->r->pUtterance, c->length);
    return code != 0 ? code : Raise(c, LH_AUDIOCHAIN_EVENT_BOS, c->onset);
}

static void DropUtterance(Capture* c)
{
    if (c->inUtterance) {
        ps_end_utt(c->pDecoder);
        c->inUtterance = 0;
    }
}

static int TakeFrame(Capture* c, int* pOutcome)
{
    KitRecognizer* r = c->r;
    const uint32_t n = c->frameSamples;
    c->samples += n;
    KitFrameLevel level;
    uint32_t onsetFrames = 0;
    double power = 0.0;
    int16_t denoised[MaxFrameSamples], raw[MaxFrameSamples];
    const int denoise = r->denoising;
    KitFrontEndFrame(r->pFrontEnd, c->frame, denoise, denoised, raw, &power);
    int vad = KitVadFrame(r->pVad, c->frame, n, power, c->eosFrames, &onsetFrames, &level);
    c->pAboveFloor[(c->samples / n - 1) % c->aboveFloorSize] = level.aboveFloorDb;
    // Decided between utterances, for the frames that follow: the engine hears the denoised audio
    // only where there is broadband noise to take out (fan, hiss). In a quiet room the
    // preprocessor leaves the pauses near digital silence; under hum and rumble it cuts into the
    // band of the voice's pitch and first formant; both make the engine fit unusual voices worse.
    if (!c->inUtterance) {
        r->denoising = level.quietFloorDb >= NoisyFloorDb && KitFrontEndNoiseHighShare(r->pFrontEnd) >= BroadbandShare;
    }
    const int16_t* heard = denoise ? denoised : raw;
    int code = 0;
    if (level.clipped) {
        code = RaiseCondition(c, LH_FX_OVERLOAD);
    }
    // A second of samples that never change: the input is dead (digital silence).
    if (code == 0 && level.sameRun >= c->rate) {
        code = RaiseCondition(c, LH_FX_NOSIGNAL);
    }
    if (code != 0) {
        return code;
    }

    if (!c->inUtterance) {
        if (c->length + n > 2 * c->preRollSamples) {
            memmove(r->pUtterance, r->pUtterance + (c->length - c->preRollSamples),
                    c->preRollSamples * sizeof(int16_t));
            c->length = c->preRollSamples;
        }
        memcpy(r->pUtterance + c->length, heard, n * sizeof(int16_t));
        c->length += n;
        if (vad == KIT_VAD_BEGIN) {
            if ((code = BeginUtterance(c, onsetFrames)) != 0) {
                return code;
            }
        } else if (r->params.noSpeechMs > 0 && c->samples * 1000 >= (uint64_t)r->params.noSpeechMs * c->rate) {
            *pOutcome = NoSpeech;
        }
    } else {
        memcpy(r->pUtterance + c->length, heard, n * sizeof(int16_t));
        c->length += n;
        if ((code = Feed(c, heard, n)) != 0) {
            return code;
        }
        int tooLong = (c->samples - c->onset) * 1000 >= (uint64_t)r->params.maxSpeechMs * c->rate;
        int full = c->length + n > r->utteranceCapacity;
        if (vad == KIT_VAD_END || tooLong || full) {
            *pOutcome = UtteranceDone;
        }
    }

    // One tick per tickMs of audio taken in, carried over from capture to capture.
    const uint64_t period = (uint64_t)r->params.tickMs * c->rate;
    r->tickAccumulator += (uint64_t)n * 1000;
    while (r->tickAccumulator >= period) {
        r->tickAccumulator -= period;
        if ((code = Raise(c, LH_AUDIOCHAIN_EVENT_FX_TIMER, c->samples)) != 0) {
            return code;
        }
    }
    return 0;
}

// Takes one fetched block: whole samples go into frames; an odd byte waits for the next block.
static int TakeBlock(Capture* c, const uint8_t* bytes, uint32_t count, int* pOutcome)
{
    uint32_t i = 0;
    while (i < count && *pOutcome == GoOn) {
        int16_t sample;
        if (c->haveCarry) {
            uint8_t pair[2] = {c->carryByte, bytes[i]};
            memcpy(&sample, pair, 2);
            c->haveCarry = 0;
            i++;
        } else if (count - i >= 2) {
            memcpy(&sample, bytes + i, 2);
            i += 2;
        } else {
            c->carryByte = bytes[i];
            c->haveCarry = 1;
            i++;
            break;
        }
        c->frame[c->frameFill++] = sample;
        if (c->frameFill == c->frameSamples) {
            c->frameFill = 0;
            int code = TakeFrame(c, pOutcome);
            if (code != 0) {
                return code;
            }
        }
    }
    return 0;
}

// ---- Hypotheses

typedef struct Candidate {
    int32_t phrase;             // index in the context
    int32_t score;              // the engine's path score
    uint32_t nbrWords;
    KitConfWord words[KIT_MAX_PHRASE_WORDS];
    uint32_t conf;
} Candidate;

// Fillers, and the "(NULL)" marks of the grammar's empty transitions.
static int IsFiller(const char* word)
{
    return word[0] == '<' || word[0] == '[' || word[0] == '+' || word[0] == '(';
}

// The word without an alternative-pronunciation mark: "to(3)" is "to".
static size_t BaseLength(const char* word)
{
    const char* paren = strchr(word, '(');
    return paren != NULL ? (size_t)(paren - word) : strlen(word);
}

// Garbage frames that count against a phrase: those that stand out of the noise like speech.
// Steady noise next to the speech that the search gave to garbage rather than to silence (mains
// hum fits a nasal better than the engine's silence) is no extra speech. sf..ef are frames of the
// utterance (0: the first fed to the engine); the engine's frame f is centred on the audio of
// about the utterance buffer's frame f + 1.
static uint32_t SpeechFrames(const Capture* c, int sf, int ef)
{
    uint64_t first = c->utteranceStart / c->frameSamples;
    uint64_t last = c->samples / c->frameSamples - 1;
    uint32_t n = 0;
    for (int f = sf; f <= ef; f++) {
        uint64_t frame = first + (uint64_t)(f + 1 > 0 ? f + 1 : 0);
        if (frame > last) {
            frame = last;
        }
        if (c->pAboveFloor[frame % c->aboveFloorSize] >= GarbageSpeechDb) {
            n++;
        }
    }
    return n;
}

// Reads a segmentation into a candidate and finds its phrase; the iterator is used up or freed.
// Garbage words are not the phrase's: their frames go to the neighbouring words. 0 when the
// words are a phrase of the context.
static int ReadCandidate(const Capture* c, const KitContext* pContext, ps_seg_t* seg, int32_t score, Candidate* pCand)
{
    char texts[KIT_MAX_PHRASE_WORDS][KIT_WORD_SIZE];
    memset(pCand, 0, sizeof *pCand);
    pCand->phrase = -1;
    pCand->score = score;
    int unusable = 0;
    uint32_t garbage = 0;       // garbage frames since the last phrase word
    // The engine numbers frames on from utterance to utterance; the segmentation starts at the
    // utterance's first frame.
    int base = -1;
    for (; seg != NULL; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        if (base < 0 && sf >= 0) {
            base = sf;
        }
        if (word == NULL || IsFiller(word) || base < 0) {
            continue;
        }
        sf -= base;
        ef -= base;
        if (KitConfidenceIsGarbage(word)) {
            if (ef >= sf) {
                uint32_t speech = SpeechFrames(c, sf, ef);
                garbage += speech;
                if (pCand->nbrWords > 0) {
                    pCand->words[pCand->nbrWords - 1].garbageAfter += speech;
                }
            }
            continue;
        }
        size_t length = BaseLength(word);
        if (pCand->nbrWords == KIT_MAX_PHRASE_WORDS || length >= KIT_WORD_SIZE) {
            unusable = 1;
            ps_seg_free(seg);
            break;
        }
        KitConfWord* w = &pCand->words[pCand->nbrWords];
        int32 ascr = 0, lscr = 0, lback = 0;
        ps_seg_prob(seg, &ascr, &lscr, &lback);
        w->firstFrame = sf;
        w->lastFrame = ef;
        w->acousticScore = ascr;
        w->garbageBefore = garbage;
        garbage = 0;
        memcpy(texts[pCand->nbrWords], word, length);
        texts[pCand->nbrWords][length] = '\0';
        pCand->nbrWords++;
    }
    if (unusable || pCand->nbrWords == 0) {
        return 1;
    }
    for (uint32_t p = 0; p < pContext->file.nbrPhrases; p++) {
        const KitPhrase* pPhrase = &pContext->file.phrases[p];
        uint32_t w = 0;
        while (w < pCand->nbrWords && w < pPhrase->nbrWords && strcmp(pPhrase->words[w], texts[w]) == 0) {
            w++;
        }
        if (w == pCand->nbrWords && w == pPhrase->nbrWords) {
            pCand->phrase = (int32_t)p;
            return 0;
        }
    }
    return 1;
}

static int HavePhrase(const Candidate* pCands, uint32_t count, int32_t phrase)
{
    for (uint32_t i = 0; i < count; i++) {
        if (pCands[i].phrase == phrase) {
            return 1;
        }
    }
    return 0;
}

// The utterance's hypotheses, best first, each a distinct phrase: the best path, and when the
// recognizer asks for more than one, further phrases from the engine's N-best list.
static uint32_t CollectCandidates(Capture* c, Candidate* pCands, uint32_t maxCands)
{
    uint32_t count = 0;
    int32 score = 0;
    const char* hyp = ps_get_hyp(c->pDecoder, &score);
    if (hyp == NULL || hyp[0] == '\0') {
        return 0;
    }
    if (ReadCandidate(c, c->pContext, ps_seg_iter(c->pDecoder), score, &pCands[0]) == 0) {
        count = 1;
    }
    if (maxCands > 1) {
        ps_nbest_t* nb = ps_nbest(c->pDecoder);
        for (int tries = 0; nb != NULL && count < maxCands && tries < MaxNbestTries; tries++) {
            int32 nbScore = 0;
            if (ps_nbest_hyp(nb, &nbScore) != NULL) {
                Candidate* pCand = &pCands[count];
                if (ReadCandidate(c, c->pContext, ps_nbest_seg(nb), nbScore, pCand) == 0 &&
                    !HavePhrase(pCands, count, pCand->phrase)) {
                    count++;
                }
            }
            nb = ps_nbest_next(nb);
        }
        if (nb != NULL) {
            ps_nbest_free(nb);
        }
    }
    return count;
}

static uint32_t MsOfFrame(const Capture* c, int32_t frame)
{
    uint64_t ms = c->utteranceStart * 1000 / c->rate + (uint64_t)(frame > 0 ? frame : 0) * c->frameMs;
    return ms > UINT32_MAX ? UINT32_MAX : (uint32_t)ms;
}

// Builds the recognizer's result of the utterance just ended.
static int BuildResult(Capture* c, int speech)
{
    KitRecognizer* r = c->r;
    KitBase* pBase = c->pBase;
    Candidate cands[10];
    uint32_t count = 0;
    if (speech) {
        count = CollectCandidates(c, cands, (uint32_t)r->params.nbest);
        const KitConfidence* pConf = c->pContext->pAcMod->pConfidence;
        for (uint32_t i = 0; i < count; i++) {
            cands[i].conf = KitConfidenceHypothesis(pConf, cands[i].words, cands[i].nbrWords);

        }
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (cands[i].conf >= (uint32_t)r->params.confFloor) {
            cands[kept++] = cands[i];
        }
    }

    KitResultData* d = (KitResultData*)KitAllocZero(pBase, sizeof *d);
    if (d != NULL) {
        d->pConfLevels = (uint32_t*)KitAllocZero(pBase, sizeof(uint32_t) * (kept > 0 ? kept : 1));
        d->pHyps = (KitResultHyp*)KitAllocZero(pBase, sizeof(KitResultHyp) * (kept > 0 ? kept : 1));
    }
    if (d == NULL || d->pConfLevels == NULL || d->pHyps == NULL) {
        KitResultDataFree(pBase, d);
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "building a result");
    }
    for (uint32_t i = 0; i < kept; i++) {
        const Candidate* pCand = &cands[i];
        const KitPhrase* pPhrase = &c->pContext->file.phrases[pCand->phrase];
        KitResultHyp* h = &d->pHyps[i];
        h->pWords = (KitHypothesisWord*)KitAllocZero(pBase, sizeof(KitHypothesisWord) * pCand->nbrWords);
        if (h->pWords == NULL) {
            KitResultDataFree(pBase, d);
            return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "building a result");
        }
        d->nbrHyps = i + 1;
        for (uint32_t w = 0; w < pCand->nbrWords; w++) {
            KitHypothesisWord* pWord = &h->pWords[w];
            pWord->beginTimeMs = MsOfFrame(c, pCand->words[w].firstFrame);
            pWord->endTimeMs = MsOfFrame(c, pCand->words[w].lastFrame + 1);
            pWord->conf = pCand->words[w].conf;
            pWord->userID = w;
            memcpy(pWord->text, pPhrase->words[w], KIT_WORD_SIZE);
        }
        h->hyp.conf = pCand->conf;
        h->hyp.score = pCand->score < 0 ? (uint32_t)(-(int64_t)pCand->score) : (uint32_t)pCand->score;
        h->hyp.beginTimeMs = h->pWords[0].beginTimeMs;
        h->hyp.endTimeMs = h->pWords[pCand->nbrWords - 1].endTimeMs;
        h->hyp.nbrTerminals = 2;
        h->hyp.nbrWords = pCand->nbrWords;
        h->hyp.pWords = h->pWords;
        h->userIds[0] = pPhrase->userIds[0];
        h->userIds[1] = pPhrase->userIds[1];
        d->pConfLevels[i] = pCand->conf;
    }
    KitResultDataFree(pBase, r->pLastResult);
    r->pLastResult = d;
    return 0;
}

// ---- The processing call

static int EndWithResult(Capture* c, int speech)
{
    if (speech) {
        ps_end_utt(c->pDecoder);
        c->inUtterance = 0;
    }
    int code = BuildResult(c, speech);
    if (code == 0 && speech && c->r->pVad->speechPeak < KIT_TOO_QUIET_PEAK) {
        code = RaiseCondition(c, LH_FX_TOOQUIET);
    }
    if (code == 0) {
        code = Raise(c, speech ? (LH_AUDIOCHAIN_EVENT_TS_FX | LH_AUDIOCHAIN_EVENT_RESULT) : LH_AUDIOCHAIN_EVENT_RESULT,
                     c->samples);
    }
    return code;
}

static int RunCapture(Capture* c, CaptureInterface* pCapture, void* pInstance)
{
    KitRecognizer* r = c->r;
    int code = pCapture->pfStart(pInstance);
    if (code != 0) {
        // Every start is paired with a stop, also a failed one.
        pCapture->pfStop(pInstance);
        return KitReportErrorF(c->pBase, KIT_ERR_CAPTURE, "capture start failed", "code %d", code);
    }
    KitVadNewCapture(r->pVad);
    for (;;) {
        void* data = NULL;
        uint32_t bytes = 0;
        int fetched = pCapture->pfFetch(pInstance, &data, &bytes);
        if (fetched == 0 && bytes > 0 && data == NULL) {
            fetched = KIT_ERR_CAPTURE;
        }
        if (fetched != 0) {
            DropUtterance(c);
            pCapture->pfStop(pInstance);
            KitReportErrorF(c->pBase, KIT_ERR_CAPTURE, "capture fetch failed", "code %d", fetched);
            return fetched;
        }
        int outcome = GoOn;
        code = bytes > 0 ? TakeBlock(c, (const uint8_t*)data, bytes, &outcome) : 0;
        if (data != NULL && pCapture->pfReturn != NULL) {
            pCapture->pfReturn(pInstance, data);
        }
        if (code == 0 && outcome != GoOn) {
            code = EndWithResult(c, outcome == UtteranceDone);
            DropUtterance(c);
            pCapture->pfStop(pInstance);
            return code;
        }
        if (code != 0) {
            DropUtterance(c);
            pCapture->pfStop(pInstance);
            return code;
        }
        int32_t goOn = 1;
        r->callbacks.pfAbort(r->pUserData, &goOn);
        if (goOn == 0) {
            DropUtterance(c);
            pCapture->pfStop(pInstance);
            return 0;
        }
    }
}

int lh_SingleThreadRecProcess(KitObject rec, CaptureInterface* pCapture, void* pCaptureInstance)
{
    KitRecognizer* r = (KitRecognizer*)KitObjectFromHandle(rec, KIT_OBJ_RECOGNIZER);
    if (r == NULL) {
        return KIT_ERR_HANDLE;
    }
    KitBase* pBase = r->header.pAsr->pBase;
    if (r->processing) {
        return KitReportError(pBase, KIT_ERR_STATE, "recognizer busy", "a processing call is already running");
    }
    if (pCapture == NULL || pCapture->pfStart == NULL || pCapture->pfStop == NULL || pCapture->pfFetch == NULL) {
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "incomplete capture interface", "lh_SingleThreadRecProcess");
    }
    if (r->pContext == NULL) {
        return KitReportError(pBase, KIT_ERR_STATE, "no context added", "lh_SingleThreadRecProcess");
    }
    KitAcMod* m = r->pContext->pAcMod;
    Capture* c = (Capture*)KitAllocZero(pBase, sizeof(Capture));
    if (c == NULL) {
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_SingleThreadRecProcess");
    }
    c->r = r;
    c->pBase = pBase;
    c->pContext = r->pContext;
    c->pDecoder = m->pDecoder;
    c->rate = r->sampleRate;
    c->frameMs = m->info.frameDurationMs;
    c->frameSamples = c->rate * c->frameMs / 1000;
    c->eosFrames = (uint32_t)r->params.eosSilenceMs / c->frameMs;
    c->preRollSamples = (size_t)(PreRollMs / c->frameMs + KIT_VAD_ONSET_WINDOW + 1) * c->frameSamples;
    if (c->frameSamples == 0 || c->frameSamples > MaxFrameSamples) {
        KitFree(pBase, c);
        return KitReportError(pBase, KIT_ERR_STATE, "frame length out of range", "lh_SingleThreadRecProcess");
    }
    // The utterance buffer holds the longest utterance with its pre-roll and end silence.
    size_t capacity = 2 * c->preRollSamples +
                      ((size_t)r->params.maxSpeechMs + (size_t)r->params.eosSilenceMs) * c->rate / 1000 +
                      4 * (size_t)c->frameSamples;
    if (r->utteranceCapacity < capacity) {
        int16_t* grown = (int16_t*)KitAlloc(pBase, capacity * sizeof(int16_t));
        if (grown == NULL) {
            KitFree(pBase, c);
            return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "utterance buffer");
        }
        KitFree(pBase, r->pUtterance);
        r->pUtterance = grown;
        r->utteranceCapacity = capacity;
    }
    if (r->pFrontEnd == NULL || KitFrontEndFrameSamples(r->pFrontEnd) != c->frameSamples) {
        KitFrontEnd* pFrontEnd = KitFrontEndCreate(c->frameSamples, c->rate);
        if (pFrontEnd == NULL) {
            KitFree(pBase, c);
            return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "front end");
        }
        KitFrontEndFree(r->pFrontEnd);
        r->pFrontEnd = pFrontEnd;
    }
    c->aboveFloorSize = r->utteranceCapacity / c->frameSamples + 2;
    c->pAboveFloor = (float*)KitAllocZero(pBase, c->aboveFloorSize * sizeof(float));
    if (c->pAboveFloor == NULL) {
        KitFree(pBase, c);
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "frame levels");
    }
    r->processing = 1;
    r->header.pAsr->busy++;
    int code = RunCapture(c, pCapture, pCaptureInstance);
    r->header.pAsr->busy--;
    r->processing = 0;
    KitFree(pBase, c->pAboveFloor);
    KitFree(pBase, c);
    return code;
}
