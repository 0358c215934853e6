// Voice activity and input level, frame by frame: where speech begins and ends in the audio
// taken in, and the abnormal input conditions (digital silence, clipping, too quiet).
#ifndef KIT_VAD_H
#define KIT_VAD_H

#include <stdint.h>

enum {
    KIT_VAD_HISTORY = 200,      // frames of energy the noise floor is taken from
    KIT_VAD_ONSET_WINDOW = 12   // frames looked at for the begin of speech
};

typedef struct KitVad {
    float energyDb[KIT_VAD_HISTORY];    // ring of recent frame energies, each smoothed over 3 frames
    double recentPower[2];              // mean square of the two frames before this one
    uint32_t nbrEnergies;
    uint32_t nextEnergy;
    uint32_t speechBits;                // recent frames, bit 0 the newest: 1 = louder than the start floor
    int inSpeech;
    uint32_t quietFrames;               // in speech: frames in a row below the hold floor
    // Input level.
    int32_t lastSample;
    uint32_t sameRun;                   // samples in a row equal to lastSample
    int32_t speechPeak;                 // largest magnitude since speech began
    float quietFloorDb;                 // the noise floor as it stood before speech began
} KitVad;

enum KitVadEvent { KIT_VAD_NONE = 0, KIT_VAD_BEGIN = 1, KIT_VAD_END = 2 };

// Level facts of one frame.
typedef struct KitFrameLevel {
    int clipped;                        // several samples at full scale
    uint32_t sameRun;                   // length of the run of equal samples at the frame's end
    float aboveFloorDb;                 // the frame's (smoothed) energy over the noise floor
    float quietFloorDb;                 // the noise floor as it stood before speech began
} KitFrameLevel;

void KitVadReset(KitVad* pVad);
// Starts a new capture: forgets speech state, keeps what it learnt of the noise floor.
void KitVadNewCapture(KitVad* pVad);
// Takes one frame: its samples as they came in (for the level facts) and the mean power per
// sample that counts as its voice activity (the front end's speech band). KIT_VAD_BEGIN: speech
// began *pOnsetFrames frames back (this frame counted as 0); KIT_VAD_END: eosFrames quiet frames
// in a row have ended the speech.
int KitVadFrame(KitVad* pVad, const int16_t* samples, uint32_t nbrSamples, double power, uint32_t eosFrames,
                uint32_t* pOnsetFrames, KitFrameLevel* pLevel);

// Largest sample magnitude below which an utterance counts as too quiet (about -30 dBFS).
enum { KIT_TOO_QUIET_PEAK = 1000 };

#endif
