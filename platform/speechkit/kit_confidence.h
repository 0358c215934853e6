// How sure the kit is of a hypothesis: a confidence on the 0..10000 scale for the phrase and
// for each of its words (5050 and more: sure; 4500..5049: doubtful; below 4500: not a phrase of
// the context). The phrases compete in the search with a garbage path (a loop of phone
// "words"), which may also take speech before and after a phrase; how much of an utterance
// went to garbage, and how well the phrase's words fit, make the confidence.
#ifndef KIT_CONFIDENCE_H
#define KIT_CONFIDENCE_H

#include <stddef.h>
#include <stdint.h>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct fsg_model_s fsg_model_t;
typedef struct KitConfidence KitConfidence;

// One word of a hypothesis as the grammar search found it, frames inclusive.
typedef struct KitConfWord {
    int32_t firstFrame;
    int32_t lastFrame;
    int32_t acousticScore;      // the engine's acoustic score of the word (ps_seg_prob)
    uint32_t garbageBefore;     // garbage frames right before the word (after the previous word)
    uint32_t garbageAfter;      // garbage frames right after the word (before the next word)
    uint32_t conf;              // out: the word's confidence
} KitConfWord;

// Grammar states the garbage path needs beside the phrases' own.
enum { KIT_GARBAGE_STATES = 2 };

// Made with the acoustic model, once per decoder: puts the garbage words into its dictionary.
// phoneModel is the model file's phone language model (checked to exist by the caller; this
// method does not need it). 0 on success; otherwise a short reason in error.
int KitConfidenceCreate(ps_decoder_t* pDecoder, const char* phoneModel, KitConfidence** ppConf,
                        char* error, size_t errorSize);
void KitConfidenceFree(KitConfidence* pConf, ps_decoder_t* pDecoder);

// The log probability (engine units) with which the grammar enters each of nbrPhrases phrases.
int32_t KitConfidencePhraseEntry(ps_decoder_t* pDecoder, uint32_t nbrPhrases);

// Adds the garbage path to a grammar: the phrases run from startState and end in
// phraseEndState; finalState is the grammar's final state; the garbage takes states
// firstState .. firstState + KIT_GARBAGE_STATES - 1. 0 on success.
int KitConfidenceAddGarbage(fsg_model_t* pFsg, ps_decoder_t* pDecoder, int32_t startState, int32_t phraseEndState,
                            int32_t finalState, int32_t firstState);

// Non-zero for a garbage word of the search.
int KitConfidenceIsGarbage(const char* word);

// The confidence of one hypothesis (its phrase's words in spoken order, with the garbage
// frames around them); fills each word's conf. A hypothesis without words gets 0.
uint32_t KitConfidenceHypothesis(const KitConfidence* pConf, KitConfWord* pWords, uint32_t nbrWords);

#endif
