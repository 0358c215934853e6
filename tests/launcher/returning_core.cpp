// Test fixture: a core library "quorindelCore.dll" whose entry returns the number its command line
// holds (7, -1, ...), to show that the launcher's exit code owes nothing to it. It notes the call
// and the value in QUORINDEL_SAMPLE_LOG.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

extern "C" __attribute__((visibility("default"))) int LaunchQuorindel(const wchar_t* commandLine)
{
    int result = commandLine != NULL ? (int)wcstol(commandLine, NULL, 10) : 0;
    const char* path = getenv("QUORINDEL_SAMPLE_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    if (log != NULL) {
        fprintf(log, "call returns %d\n", result);
        fclose(log);
    }
    return result;
}
