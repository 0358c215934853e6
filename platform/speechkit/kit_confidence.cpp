// Confidence from a garbage path that competes with the phrases inside the one grammar search:
// a loop of a few phone "words" that any speech fits about as well as it fits anything. Speech
// that is no phrase goes to garbage (no hypothesis); speech with more than a phrase in it (a
// near miss: "select the channel", "move it left a bit") comes out as a phrase with garbage
// around it, and the share of garbage lowers the confidence; a phrase said alone comes out with
// no garbage and is graded by how well its words fit (the engine's acoustic score per frame,
// which the engine already takes against the best-scoring state of each frame).
// One pass: the garbage costs little beside the phrases (a handful of phones, no second search).
#include "kit_confidence.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pocketsphinx.h>
#include <sphinxbase/fsg_model.h>

// The garbage phones: vowels front, central and back, a fricative, a stop, nasals, a liquid
// and r-colouring. Enough to absorb any speech; few, so that the search stays cheap (every
// phone word is expanded in all its contexts).
static const char* const GarbagePhones[] = {"AH", "IY", "AA", "S", "T", "N", "L", "K", "M", "ER"};
enum { NbrGarbagePhones = sizeof GarbagePhones / sizeof GarbagePhones[0] };

// Garbage words are spelled so that no dictionary or context word can be: contexts take only
// letters, digits and ' . - _.
static const char GarbagePrefix[] = "%gbg-";

// Probabilities of the garbage path (the engine's log domain, not scaled by the language
// weight; measured on a corpus of synthesized commands, near misses and human speech):
static const double GarbageEntry = 0.5;     // the utterance starts with garbage rather than a phrase
static const double GarbagePhone = 1e-6;    // each garbage phone
static const double GarbageAround = 0.1;    // garbage after a phrase, or a phrase after garbage

// The scale. A phrase with no garbage gets FitLowConf..FitHighConf by its words' acoustic
// score per frame (FitLow..FitHigh). Garbage around it, as a share r of the phrase's frames,
// takes the confidence down: to the accept floor at AcceptShare, to the doubtful floor at
// DoubtShare, and below in proportion beyond.
static const double FitLow = -45.0, FitHigh = -15.0;
static const double FitLowConf = 6000.0, FitHighConf = 9500.0;
static const double AcceptShare = 0.35, DoubtShare = 0.6;
static const double AcceptFloor = 5050.0, DoubtFloor = 4500.0;
// A word whose acoustic score per frame lies below this was not said (commands said clearly
// score -15 to -45, in noise or in unusual voices lower). On the corpus of
// scripts/bench-confidence -75 took talk and near misses sent from 12.0 to 9.4 in 100, and cost
// 1 in 200 commands in hum and 2 in 120 in the espeak voices; -60 sent 7.4 in 100 but lost a
// quarter of the espeak voices' commands.
static const double MisfitScore = -75.0;

struct KitConfidence {
    uint32_t nbrGarbageWords;
};

int KitConfidenceCreate(ps_decoder_t* pDecoder, const char* phoneModel, KitConfidence** ppConf, char* error,
                        size_t errorSize)
{
    (void)phoneModel;
    *ppConf = NULL;
    for (int i = 0; i < NbrGarbagePhones; i++) {
        char word[32];
        snprintf(word, sizeof word, "%s%s", GarbagePrefix, GarbagePhones[i]);
        if (ps_add_word(pDecoder, word, GarbagePhones[i], FALSE) < 0) {
            snprintf(error, errorSize, "garbage phone %s missing from the model", GarbagePhones[i]);
            return 1;
        }
    }
    KitConfidence* pConf = (KitConfidence*)calloc(1, sizeof *pConf);
    if (pConf == NULL) {
        snprintf(error, errorSize, "out of memory");
        return 1;
    }
    pConf->nbrGarbageWords = NbrGarbagePhones;
    *ppConf = pConf;
    return 0;
}

void KitConfidenceFree(KitConfidence* pConf, ps_decoder_t* pDecoder)
{
    (void)pDecoder;
    free(pConf);
}

int32_t KitConfidencePhraseEntry(ps_decoder_t* pDecoder, uint32_t nbrPhrases)
{
    logmath_t* lmath = ps_get_logmath(pDecoder);
    return logmath_log(lmath, (1.0 - GarbageEntry) / (nbrPhrases > 0 ? nbrPhrases : 1));
}

int KitConfidenceAddGarbage(fsg_model_t* pFsg, ps_decoder_t* pDecoder, int32_t startState, int32_t phraseEndState,
                            int32_t finalState, int32_t firstState)
{
    logmath_t* lmath = ps_get_logmath(pDecoder);
    const int32_t enter = firstState, loop = firstState + 1;
    const int32_t phone = logmath_log(lmath, GarbagePhone);
    // start -> garbage; a phrase's end -> final, or -> garbage; garbage (at least one phone)
    // ends the utterance or leads into a phrase.
    fsg_model_null_trans_add(pFsg, startState, enter, logmath_log(lmath, GarbageEntry));
    fsg_model_null_trans_add(pFsg, phraseEndState, finalState, logmath_log(lmath, 1.0 - GarbageAround));
    fsg_model_null_trans_add(pFsg, phraseEndState, enter, logmath_log(lmath, GarbageAround));
    for (int i = 0; i < NbrGarbagePhones; i++) {
        char word[32];
        snprintf(word, sizeof word, "%s%s", GarbagePrefix, GarbagePhones[i]);
        int32 wid = fsg_model_word_add(pFsg, word);
        if (wid < 0) {
            return 1;
        }
        fsg_model_trans_add(pFsg, enter, loop, phone, wid);
        fsg_model_trans_add(pFsg, loop, loop, phone, wid);
    }
    fsg_model_null_trans_add(pFsg, loop, finalState, logmath_log(lmath, 1.0 - GarbageAround));
    fsg_model_null_trans_add(pFsg, loop, startState, logmath_log(lmath, GarbageAround));
    glist_free(fsg_model_null_trans_closure(pFsg, NULL));
    return 0;
}

int KitConfidenceIsGarbage(const char* word)
{
    return strncmp(word, GarbagePrefix, sizeof GarbagePrefix - 1) == 0;
}

// How well words fit, from their acoustic score per frame.
static double FitConf(double scorePerFrame)
{
    double t = (scorePerFrame - FitLow) / (FitHigh - FitLow);
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    return FitLowConf + t * (FitHighConf - FitLowConf);
}

// The fit's confidence taken down by a share of garbage.
static uint32_t WithGarbage(double fit, double share)
{
    double conf;
    if (share < AcceptShare) {
        conf = fit - (fit - AcceptFloor) * share / AcceptShare;
    } else if (share < DoubtShare) {
        conf = (AcceptFloor - 1.0) - (AcceptFloor - 1.0 - DoubtFloor) * (share - AcceptShare) / (DoubtShare - AcceptShare);
    } else {
        conf = (DoubtFloor - 1.0) * DoubtShare / share;
    }
    return conf <= 0.0 ? 0 : conf >= 10000.0 ? 10000 : (uint32_t)conf;
}

uint32_t KitConfidenceHypothesis(const KitConfidence* pConf, KitConfWord* pWords, uint32_t nbrWords)
{
    (void)pConf;
    double score = 0.0;
    int64_t frames = 0, garbage = 0;
    for (uint32_t i = 0; i < nbrWords; i++) {
        KitConfWord* w = &pWords[i];
        int64_t n = (int64_t)w->lastFrame - w->firstFrame + 1;
        if (n <= 0) {
            w->conf = 0;
            continue;
        }
        w->conf = WithGarbage(FitConf((double)w->acousticScore / n), (double)(w->garbageBefore + w->garbageAfter) / n);
        score += w->acousticScore;
        frames += n;
        // Garbage between two words is both words' neighbour; the phrase counts it once.
        garbage += w->garbageAfter + (i == 0 ? w->garbageBefore : 0);
    }
    if (frames == 0) {
        return 0;
    }
    uint32_t conf = WithGarbage(FitConf(score / (double)frames), (double)garbage / (double)frames);
    // A word that fits this badly was most likely not said: other words that the search
    // stretched over it ("everyone" as "oscilloscope"). The phrase is then doubtful at best.
    for (uint32_t i = 0; i < nbrWords; i++) {
        int64_t n = (int64_t)pWords[i].lastFrame - pWords[i].firstFrame + 1;
        if (n > 0 && (double)pWords[i].acousticScore / (double)n < MisfitScore && conf >= AcceptFloor) {
            conf = (uint32_t)AcceptFloor - 1;
        }
    }
    return conf;
}
