// Stands in for the recognition run in the whole-process probe, which is otherwise the real
// program linked with the test kit: writes what the program entry prepared for the run to the
// file named by PROBE_REPORT, sends one hello message to show that the queues are open, and
// returns the number in PROBE_RUN_RESULT (0 when unset).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app_queues.h"
#include "audio_loop.h"
#include "commands.h"
#include "recognition_run.h"
#include "results.h"

// Descriptors of this process open on a file named results.bin: the start is to leave none,
// whatever resultsFile says.
static int OpenStatisticsFiles(void)
{
    static const char name[] = "/results.bin";
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == NULL)
        return -1;
    for (struct dirent* entry = readdir(fds); entry != NULL; entry = readdir(fds)) {
        char target[PATH_MAX];
        ssize_t length = readlinkat(dirfd(fds), entry->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        size_t tail = sizeof name - 1;
        if ((size_t)length >= tail && strcmp(target + length - tail, name) == 0)
            count++;
    }
    closedir(fds);
    return count;
}

int RunRecognition(const char* modelPath, const char* contextPath)
{
    int statisticsFiles = OpenStatisticsFiles();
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
        fprintf(report, "statisticsFilesOpen=%d\n", statisticsFiles);
        fprintf(report, "sent=%d\n", sent);
        fclose(report);
    }
    const char* result = getenv("PROBE_RUN_RESULT");
    return result != NULL ? atoi(result) : 0;
}
