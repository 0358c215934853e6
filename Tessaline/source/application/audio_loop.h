// The main loop: opens the audio input, borrows its capture interface (hooked for the audio
// dump when it is on) and feeds the kit's processing call until a stop is requested.
#ifndef AUDIO_LOOP_H
#define AUDIO_LOOP_H

#include <stdint.h>
#include <stdio.h>

#include "recognition_run.h"
#include "speech_kit.h"

#define DUMP_PREFIX_SIZE 21

typedef struct AudioDump {
    char dumpPrefix[DUMP_PREFIX_SIZE];
    uint32_t dumpCounter;           // next file number, 1 at program start
    FILE* dumpFile;
    CaptureStartFn savedStart;
    CaptureStopFn savedStop;
    CaptureFetchFn savedFetch;
} AudioDump;

extern AudioDump audioDump;

int RunAudioLoop(RecognizerRun* pRun);
int32_t OnAbortCheck(void* pUserData, int32_t* pContinue);
void OnAudioStatus(void* pUserData, int32_t status);
int32_t DumpStart(void* pInstance);
int32_t DumpStop(void* pInstance);
int32_t DumpFetch(void* pInstance, void** ppData, uint32_t* pBytes);

#endif
