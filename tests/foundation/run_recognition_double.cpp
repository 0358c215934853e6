// Stands in for the recognition run in the whole-process probe, which is otherwise the real
// program linked with the test kit: writes what the program entry prepared for the run to the
// file named by PROBE_REPORT, sends one hello message to show that the queues are open, and
// returns the number in PROBE_RUN_RESULT (0 when unset).
#include <stdio.h>
#include <stdlib.h>

#include "app_queues.h"
#include "audio_loop.h"
#include "commands.h"
#include "recognition_run.h"
#include "results.h"

int RunRecognition(const char* modelPath, const char* contextPath)
{
    VoiceCommandMessage hello;
    EncodeCommand(VoiceCommandWake, &hello);
    int sent = SendCommandMessage(&hello);

    const char* reportPath = getenv("PROBE_REPORT");
    FILE* report = reportPath != NULL ? fopen(reportPath, "w") : NULL;
    if (report != NULL) {
        fprintf(report, "model=%s\n", modelPath);
        fprintf(report, "context=%s\n", contextPath);
        fprintf(report, "languageIndex=%u\n", (unsigned)listeningState.languageIndex);
        fprintf(report, "dumpEnabled=%u\n", (unsigned)listeningState.dumpEnabled);
        fprintf(report, "prefix=");
        for (int i = 0; i < DUMP_PREFIX_SIZE; i++)
            fprintf(report, "%02x", (unsigned char)audioDump.dumpPrefix[i]);
        fprintf(report, "\nresultsFileOpen=%d\n", resultsFile != NULL);
        fprintf(report, "sent=%d\n", sent);
        fclose(report);
    }
    const char* result = getenv("PROBE_RUN_RESULT");
    return result != NULL ? atoi(result) : 0;
}
