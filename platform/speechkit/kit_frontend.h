// The front end between the audio taken in and both the voice-activity detector and the
// engine: noise suppression (libspeexdsp's preprocessor), and the frame's power in the speech
// band, without the mains hum and rumble below it, for the voice-activity detector.
#ifndef KIT_FRONTEND_H
#define KIT_FRONTEND_H

#include <stdint.h>

typedef struct KitFrontEnd KitFrontEnd;

// One front end per recognizer; it learns the noise as it goes and keeps what it learnt from
// capture to capture. Frames of 1 to 4800 samples. Null when out of memory or out of range.
KitFrontEnd* KitFrontEndCreate(uint32_t frameSamples, uint32_t sampleRate);
void KitFrontEndFree(KitFrontEnd* pFrontEnd);
uint32_t KitFrontEndFrameSamples(const KitFrontEnd* pFrontEnd);

// Takes one frame of frameSamples. Gives the audio one frame late as it came (raw) and, when
// wanted, with the noise suppressed (denoised; otherwise denoised holds the frame as it came),
// and the mean power per sample of the frame's speech band.
void KitFrontEndFrame(KitFrontEnd* pFrontEnd, const int16_t* frame, int wanted, int16_t* denoised, int16_t* raw,
                      double* pBandPower);

// The share of the noise's power (the preprocessor's estimate) above 1 kHz; 0 for no noise.
double KitFrontEndNoiseHighShare(KitFrontEnd* pFrontEnd);

#endif
