// Test fixture: a core library "quorindelCore.dll" without the launch entry. It notes its load
// and unload in QUORINDEL_SAMPLE_LOG; its entry under a C++ name must not be taken for the real one.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static void LogLine(const char* line)
{
    const char* path = getenv("QUORINDEL_SAMPLE_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    if (log == NULL)
        return;
    fputs(line, log);
    fclose(log);
}

__attribute__((constructor)) static void OnLoad(void)
{
    LogLine("load\n");
}

__attribute__((destructor)) static void OnUnload(void)
{
    LogLine("unload\n");
}

__attribute__((visibility("default"))) int LaunchQuorindel(const wchar_t* commandLine)
{
    (void)commandLine;
    LogLine("call\n");
    return 0;
}
