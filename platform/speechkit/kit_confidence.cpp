// Confidence from the engine's acoustic scores: each word's score over its frames is compared
// with the score of a free phone loop over the same frames. Speech that is a phrase of the
// context fits the grammar's words about as well as the best phone sequence; speech that is
// not (or noise) fits them clearly worse. The per-frame difference maps to 0..10000.
#include "kit_confidence.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pocketsphinx.h>

static const char PhoneLoopSearch[] = "kit-phone-loop";

enum { ChunkSamples = 2048 };

// Where the scale is anchored: a per-frame score difference of SureAt maps to 5050, and each
// unit of difference moves the confidence by Slope.
static const double SureAt = -30.0;
static const double Slope = 100.0;

typedef struct PhoneSeg {
    int32_t firstFrame;
    int32_t lastFrame;
    int32_t acousticScore;
} PhoneSeg;

struct KitConfidence {
    PhoneSeg* pSegs;
    uint32_t nbrSegs;
    uint32_t capacity;
};

int KitConfidenceCreate(ps_decoder_t* pDecoder, const char* phoneModel, KitConfidence** ppConf, char* error,
                        size_t errorSize)
{
    *ppConf = NULL;
    if (ps_set_allphone_file(pDecoder, PhoneLoopSearch, phoneModel) != 0) {
        snprintf(error, errorSize, "phone loop on %s", phoneModel);
        return 1;
    }
    KitConfidence* pConf = (KitConfidence*)calloc(1, sizeof *pConf);
    if (pConf == NULL) {
        snprintf(error, errorSize, "out of memory");
        return 1;
    }
    *ppConf = pConf;
    return 0;
}

void KitConfidenceFree(KitConfidence* pConf, ps_decoder_t* pDecoder)
{
    // The engine's phone-loop search keeps the last utterance's phone segments and does not
    // free them with the decoder; an empty utterance replaces them by none.
    if (pDecoder != NULL && ps_set_search(pDecoder, PhoneLoopSearch) == 0 && ps_start_utt(pDecoder) == 0) {
        ps_end_utt(pDecoder);
        ps_seg_t* seg = ps_seg_iter(pDecoder);
        if (seg != NULL) {
            ps_seg_free(seg);
        }
    }
    if (pConf != NULL) {
        free(pConf->pSegs);
        free(pConf);
    }
}

static int AddSeg(KitConfidence* pConf, int32_t sf, int32_t ef, int32_t ascr)
{
    if (pConf->nbrSegs == pConf->capacity) {
        uint32_t capacity = pConf->capacity > 0 ? 2 * pConf->capacity : 256;
        PhoneSeg* grown = (PhoneSeg*)realloc(pConf->pSegs, capacity * sizeof(PhoneSeg));
        if (grown == NULL) {
            return 1;
        }
        pConf->pSegs = grown;
        pConf->capacity = capacity;
    }
    PhoneSeg* s = &pConf->pSegs[pConf->nbrSegs++];
    s->firstFrame = sf;
    s->lastFrame = ef;
    s->acousticScore = ascr;
    return 0;
}

int KitConfidenceUtterance(KitConfidence* pConf, ps_decoder_t* pDecoder, const char* grammarSearch,
                           const int16_t* samples, size_t nbrSamples)
{
    pConf->nbrSegs = 0;
    if (ps_set_search(pDecoder, PhoneLoopSearch) != 0) {
        return 1;
    }
    int failed = ps_start_utt(pDecoder) < 0;
    // Fed in pieces, like the grammar search was, so that both see the same features.
    for (size_t at = 0; !failed && at < nbrSamples; at += ChunkSamples) {
        size_t count = nbrSamples - at < (size_t)ChunkSamples ? nbrSamples - at : (size_t)ChunkSamples;
        failed = ps_process_raw(pDecoder, samples + at, count, FALSE, FALSE) < 0;
    }
    if (!failed) {
        failed = ps_end_utt(pDecoder) < 0;
    }
    if (!failed) {
        for (ps_seg_t* seg = ps_seg_iter(pDecoder); seg != NULL; seg = ps_seg_next(seg)) {
            int sf = 0, ef = 0;
            int32 ascr = 0, lscr = 0, lback = 0;
            ps_seg_frames(seg, &sf, &ef);
            ps_seg_prob(seg, &ascr, &lscr, &lback);
            if (AddSeg(pConf, sf, ef, ascr) != 0) {
                ps_seg_free(seg);
                failed = 1;
                break;
            }
        }
    }
    if (ps_set_search(pDecoder, grammarSearch) != 0) {
        failed = 1;
    }
    return failed;
}

// The phone loop's score over frames [first, last], each phone segment counted by the share
// of its frames that fall inside.
static double LoopScore(const KitConfidence* pConf, int32_t first, int32_t last)
{
    double score = 0.0;
    for (uint32_t i = 0; i < pConf->nbrSegs; i++) {
        const PhoneSeg* s = &pConf->pSegs[i];
        int32_t from = s->firstFrame > first ? s->firstFrame : first;
        int32_t to = s->lastFrame < last ? s->lastFrame : last;
        if (to >= from && s->lastFrame >= s->firstFrame) {
            score += (double)s->acousticScore * (to - from + 1) / (s->lastFrame - s->firstFrame + 1);
        }
    }
    return score;
}

static uint32_t ToScale(double perFrame)
{
    double conf = 5050.0 + (perFrame - SureAt) * Slope;
    if (conf < 0.0) {
        return 0;
    }
    if (conf > 10000.0) {
        return 10000;
    }
    return (uint32_t)conf;
}

uint32_t KitConfidenceHypothesis(KitConfidence* pConf, KitConfWord* pWords, uint32_t nbrWords)
{
    double total = 0.0;
    int64_t frames = 0;
    for (uint32_t i = 0; i < nbrWords; i++) {
        KitConfWord* w = &pWords[i];
        int32_t n = w->lastFrame - w->firstFrame + 1;
        if (n <= 0) {
            w->conf = 0;
            continue;
        }
        double difference = w->acousticScore - LoopScore(pConf, w->firstFrame, w->lastFrame);
        w->conf = ToScale(difference / n);
        total += difference;
        frames += n;
    }
    return frames > 0 ? ToScale(total / (double)frames) : 0;
}
