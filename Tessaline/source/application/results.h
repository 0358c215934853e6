// Result handling and wake logic: what each recognition result sends and records, the
// process-wide listening state and the statistics file.
#ifndef RESULTS_H
#define RESULTS_H

#include <stdint.h>
#include <stdio.h>

#include "speech_kit.h"

typedef struct ListeningState {
    uint32_t listening;
    uint32_t dumpEnabled;
    uint32_t stopRequested;
    uint32_t listenTimerMs;
    uint32_t pollAccumulatorMs;
    uint16_t languageIndex;
} ListeningState;

extern ListeningState listeningState;

// The statistics file; open only during HandleResult (and the size test at start).
extern FILE* resultsFile;

#define RESULTS_FILE_PATH "\\Tamrose Flash\\voice\\results.bin"

int HandleResult(KitObject result);
void AppendResultLog(uint16_t languageIndex, uint16_t commandId, uint16_t confidence);

#endif
