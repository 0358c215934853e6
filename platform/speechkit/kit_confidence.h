// How sure the kit is of a hypothesis: a confidence on the 0..10000 scale for the phrase and
// for each of its words (5050 and more: sure; 4500..5049: doubtful; below 4500: not a phrase of
// the context). Kept apart behind this narrow interface so that the method can be replaced.
#ifndef KIT_CONFIDENCE_H
#define KIT_CONFIDENCE_H

#include <stddef.h>
#include <stdint.h>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct KitConfidence KitConfidence;

// One word of a hypothesis as the grammar search found it. Frames count from the start of the
// utterance's audio (the samples handed to KitConfidenceUtterance), inclusive.
typedef struct KitConfWord {
    int32_t firstFrame;
    int32_t lastFrame;
    int32_t acousticScore;      // the engine's acoustic score of the word (ps_seg_prob)
    uint32_t conf;              // out: the word's confidence
} KitConfWord;

// Made with the acoustic model, once per decoder: whatever the method needs beside the grammar
// searches (here a phone loop, "phoneModel" being the engine's phone language model).
// 0 on success; otherwise a short reason in error.
int KitConfidenceCreate(ps_decoder_t* pDecoder, const char* phoneModel, KitConfidence** ppConf,
                        char* error, size_t errorSize);
void KitConfidenceFree(KitConfidence* pConf, ps_decoder_t* pDecoder);

// After the grammar search has ended an utterance over these samples: the work that serves
// every hypothesis of the utterance. It may run other searches on the decoder; on return the
// search named grammarSearch is the decoder's search again. 0 on success.
int KitConfidenceUtterance(KitConfidence* pConf, ps_decoder_t* pDecoder, const char* grammarSearch,
                           const int16_t* samples, size_t nbrSamples);

// The confidence of one hypothesis of the last utterance (words in spoken order); fills each
// word's conf. A hypothesis without words gets 0.
uint32_t KitConfidenceHypothesis(KitConfidence* pConf, KitConfWord* pWords, uint32_t nbrWords);

#endif
