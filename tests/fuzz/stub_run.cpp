// The recognition run as the command-line fuzz target sees it: records what the program entry
// handed over and returns what the input asked for. Also holds the process-wide state that the
// real result handling and audio loop would define, since those are not linked here.
#include <string.h>

#include "audio_loop.h"
#include "fuzz_stubs.h"
#include "recognition_run.h"
#include "results.h"

ListeningState listeningState;
FILE* resultsFile;
AudioDump audioDump;

static void CopyText(char* out, size_t outSize, const char* text)
{
    if (text == NULL) {
        strcpy(out, "<null>");
        return;
    }
    strncpy(out, text, outSize - 1);
    out[outSize - 1] = '\0';
}

int RunRecognition(const char* modelPath, const char* contextPath)
{
    fuzzWorld.runs++;
    CopyText(fuzzWorld.runModel, sizeof fuzzWorld.runModel, modelPath);
    CopyText(fuzzWorld.runContext, sizeof fuzzWorld.runContext, contextPath);
    fuzzWorld.dumpEnabledAtRun = listeningState.dumpEnabled;
    fuzzWorld.languageIndexAtRun = listeningState.languageIndex;
    return fuzzWorld.runResult;
}
