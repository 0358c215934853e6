// Voice activity by frame energy against a noise floor: the floor is a low percentile of the
// last two seconds of energies, so it follows stationary noise (fan hum, pink or brown noise)
// and needs no training. Energies are smoothed over three frames and the floor is not the very
// quietest frame: noise whose energy swings from frame to frame (brown noise, rumble) would
// otherwise stand "above the floor" all the time and hold one utterance open across several
// commands. Speech begins when most of the recent frames stand well above the floor, and ends
// after a run of frames that no longer do (the end-of-speech silence, a recognizer parameter).
#include "kit_vad.h"

#include <math.h>
#include <string.h>

#include <algorithm>

enum {
    OnsetNeeded = 8,        // of which this many must be loud
    FullScale = 32767
};

static const float StartAboveFloorDb = 12.0f;   // a frame this far over the floor may start speech
static const float HoldAboveFloorDb = 8.0f;     // in speech, frames this far over it keep it going
static const float StartMinDb = 30.0f;          // absolute minimum: rms about 32
static const float HoldMinDb = 27.0f;

// Until it has heard anything, the detector assumes a quiet room, so that speech at the very
// start of the input is not taken for the noise floor.
static const float QuietRoomDb = 25.0f;

void KitVadReset(KitVad* pVad)
{
    memset(pVad, 0, sizeof *pVad);
    pVad->energyDb[0] = QuietRoomDb;
    pVad->nbrEnergies = 1;
    pVad->nextEnergy = 1;
}

void KitVadNewCapture(KitVad* pVad)
{
    pVad->speechBits = 0;
    pVad->inSpeech = 0;
    pVad->quietFrames = 0;
    pVad->sameRun = 0;
    pVad->speechPeak = 0;
}

// The floor: this share of the recent (smoothed) energies lies below it.
static const float FloorPercentile = 0.1f;

static float NoiseFloor(const KitVad* pVad)
{
    float sorted[KIT_VAD_HISTORY];
    uint32_t n = pVad->nbrEnergies;
    memcpy(sorted, pVad->energyDb, n * sizeof(float));
    uint32_t k = (uint32_t)(FloorPercentile * (float)(n - 1));
    std::nth_element(sorted, sorted + k, sorted + n);
    return sorted[k];
}

static uint32_t CountBits(uint32_t bits)
{
    uint32_t n = 0;
    for (; bits != 0; bits &= bits - 1) {
        n++;
    }
    return n;
}

int KitVadFrame(KitVad* pVad, const int16_t* samples, uint32_t nbrSamples, double power, uint32_t eosFrames,
                uint32_t* pOnsetFrames, KitFrameLevel* pLevel)
{
    uint32_t clipped = 0;
    int32_t peak = 0;
    for (uint32_t i = 0; i < nbrSamples; i++) {
        int32_t s = samples[i];
        int32_t magnitude = s < 0 ? -s : s;
        if (magnitude >= FullScale) {
            clipped++;
        }
        if (magnitude > peak) {
            peak = magnitude;
        }
        if (s == pVad->lastSample && pVad->sameRun > 0) {
            pVad->sameRun++;
        } else {
            pVad->sameRun = 1;
            pVad->lastSample = s;
        }
    }
    pLevel->clipped = clipped >= 3;
    pLevel->sameRun = pVad->sameRun;

    float energy = (float)(10.0 * log10((power + pVad->recentPower[0] + pVad->recentPower[1]) / 3.0 + 1.0));
    pVad->recentPower[1] = pVad->recentPower[0];
    pVad->recentPower[0] = power;
    pVad->energyDb[pVad->nextEnergy] = energy;
    pVad->nextEnergy = (pVad->nextEnergy + 1) % KIT_VAD_HISTORY;
    if (pVad->nbrEnergies < KIT_VAD_HISTORY) {
        pVad->nbrEnergies++;
    }
    float floorDb = NoiseFloor(pVad);
    // Speech longer than the floor's memory raises the floor; measure against the one before it.
    if (!pVad->inSpeech) {
        pVad->quietFloorDb = floorDb;
    }
    pLevel->aboveFloorDb = energy - pVad->quietFloorDb;
    pLevel->quietFloorDb = pVad->quietFloorDb;
    int loud = energy >= floorDb + StartAboveFloorDb && energy >= StartMinDb;
    pVad->speechBits = (pVad->speechBits << 1) | (loud ? 1u : 0u);

    if (!pVad->inSpeech) {
        uint32_t window = pVad->speechBits & ((1u << KIT_VAD_ONSET_WINDOW) - 1);
        if (loud && CountBits(window) >= OnsetNeeded) {
            // Speech began at the oldest loud frame of the window.
            uint32_t back = KIT_VAD_ONSET_WINDOW - 1;
            while (back > 0 && (window & (1u << back)) == 0) {
                back--;
            }
            *pOnsetFrames = back;
            pVad->inSpeech = 1;
            pVad->quietFrames = 0;
            pVad->speechPeak = peak;
            return KIT_VAD_BEGIN;
        }
        return KIT_VAD_NONE;
    }
    if (peak > pVad->speechPeak) {
        pVad->speechPeak = peak;
    }
    int held = energy >= floorDb + HoldAboveFloorDb && energy >= HoldMinDb;
    pVad->quietFrames = held ? 0 : pVad->quietFrames + 1;
    if (pVad->quietFrames >= eosFrames) {
        pVad->inSpeech = 0;
        pVad->speechBits = 0;
        return KIT_VAD_END;
    }
    return KIT_VAD_NONE;
}
