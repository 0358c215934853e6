// The front end between the audio taken in and both the voice-activity detector and the
// engine. libspeexdsp's preprocessor follows the noise frame by frame and takes the steady part
// of it out (fan, hiss, rumble); its spectrum of each frame also gives the detector the frame's
// power above 200 Hz, so that mains hum and rumble, which lie below the voice, do not pass for
// speech, and its noise estimate tells broadband noise from low hum.
#include "kit_frontend.h"

#include <stdlib.h>
#include <string.h>

#include <speex/speex_preprocess.h>

// Most the preprocessor takes a noise down by (its own default). Deeper cuts gained nothing in
// pink and brown noise and cost in hum.
static const int NoiseSuppressDb = -15;
// The lower edge of the band the detector weighs: mains hum (50/60 Hz and its first
// harmonics) and rumble lie below it, the voice's energy above.
static const double SpeechBandLowHz = 200.0;

// Where the consonants' band begins: noise above it is what masks them.
static const double HighBandLowHz = 1000.0;

enum { MaxFrameSamples = 4800 };

struct KitFrontEnd {
    SpeexPreprocessState* pState;
    uint32_t frameSamples;
    uint32_t sampleRate;
    int psdSize;
    int32_t* pPsd;
    int32_t* pNoisePsd;
    int16_t* pPrevious;         // the frame before: the preprocessor's output lags one frame
};

KitFrontEnd* KitFrontEndCreate(uint32_t frameSamples, uint32_t sampleRate)
{
    if (frameSamples == 0 || frameSamples > MaxFrameSamples || sampleRate == 0) {
        return NULL;
    }
    KitFrontEnd* p = (KitFrontEnd*)calloc(1, sizeof *p);
    if (p == NULL) {
        return NULL;
    }
    p->frameSamples = frameSamples;
    p->sampleRate = sampleRate;
    p->pState = speex_preprocess_state_init((int)frameSamples, (int)sampleRate);
    p->pPrevious = (int16_t*)calloc(frameSamples, sizeof(int16_t));
    if (p->pState != NULL) {
        int on = 1, off = 0, suppress = NoiseSuppressDb;
        speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
        speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_SET_DEREVERB, &off);
        speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_GET_PSD_SIZE, &p->psdSize);
    }
    if (p->psdSize > 0) {
        p->pPsd = (int32_t*)calloc((size_t)p->psdSize, sizeof(int32_t));
        p->pNoisePsd = (int32_t*)calloc((size_t)p->psdSize, sizeof(int32_t));
    }
    if (p->pState == NULL || p->pPrevious == NULL || p->pPsd == NULL || p->pNoisePsd == NULL) {
        KitFrontEndFree(p);
        return NULL;
    }
    return p;
}

void KitFrontEndFree(KitFrontEnd* p)
{
    if (p != NULL) {
        if (p->pState != NULL) {
            speex_preprocess_state_destroy(p->pState);
        }
        free(p->pPsd);
        free(p->pNoisePsd);
        free(p->pPrevious);
        free(p);
    }
}

uint32_t KitFrontEndFrameSamples(const KitFrontEnd* p)
{
    return p->frameSamples;
}

// The share of a spectrum's power at lowHz and above; -1 for a spectrum with no power at all.
static double ShareAbove(const KitFrontEnd* p, const int32_t* psd, double lowHz)
{
    double all = 0.0, above = 0.0;
    for (int i = 0; i < p->psdSize; i++) {
        double hz = (double)i * p->sampleRate / (2.0 * p->psdSize);
        all += psd[i];
        if (hz >= lowHz) {
            above += psd[i];
        }
    }
    return all > 0.0 ? above / all : -1.0;
}

void KitFrontEndFrame(KitFrontEnd* p, const int16_t* frame, int wanted, int16_t* denoised, int16_t* raw,
                      double* pBandPower)
{
    const uint32_t n = p->frameSamples;
    double sum = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        sum += (double)frame[i] * frame[i];
    }
    memcpy(denoised, frame, n * sizeof(int16_t));
    if (wanted) {
        speex_preprocess_run(p->pState, denoised);
    } else {
        // The noise estimate and the spectrum go on without the cost of the suppression.
        speex_preprocess_estimate_update(p->pState, denoised);
    }

    // The frame's power, scaled by the share of its spectrum above the band's lower edge.
    speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_GET_PSD, p->pPsd);
    double share = ShareAbove(p, p->pPsd, SpeechBandLowHz);
    double power = sum / n;
    *pBandPower = share >= 0.0 ? power * share : power;

    memcpy(raw, p->pPrevious, n * sizeof(int16_t));
    memcpy(p->pPrevious, frame, n * sizeof(int16_t));
}

double KitFrontEndNoiseHighShare(KitFrontEnd* p)
{
    speex_preprocess_ctl(p->pState, SPEEX_PREPROCESS_GET_NOISE_PSD, p->pNoisePsd);
    double share = ShareAbove(p, p->pNoisePsd, HighBandLowHz);
    return share >= 0.0 ? share : 0.0;
}
