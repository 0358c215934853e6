// What the command-line fuzz target's stand-ins for the CE system and the recognition run are
// told to do, and what they saw. The stand-ins never sleep and never touch the disk.
#ifndef FUZZ_STUBS_H
#define FUZZ_STUBS_H

#include <stdint.h>

typedef struct FuzzWorld {
    // Told.
    int statsOpenFails;        // the statistics file does not open ("ab")
    int emptyingOpenFails;     // the "wb" open fails
    long statsSize;            // bytes in the statistics file before the start
    int queueCreateFails;      // every queue creation gives no handle
    uint32_t queueLastError;   // last error left by each creation
    int runResult;             // what RunRecognition returns

    // Seen.
    int statsOpens;            // ce_fopen calls on the statistics file, any mode
    int emptyingOpens;         // of which with "wb"
    int openFiles;             // files open right now through ce_fopen
    int foreignOpens;          // ce_fopen of any other path
    int queuesOpen;            // queue handles open right now
    int queueCreates;
    int runs;
    char runModel[256];
    char runContext[256];
    uint32_t dumpEnabledAtRun;
    uint16_t languageIndexAtRun;
} FuzzWorld;

extern FuzzWorld fuzzWorld;

void FuzzWorldReset(void);

#endif
