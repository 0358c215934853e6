// A stand-in for the instrument core library quorindelCore, to try the launcher with: its entry
// LaunchQuorindel notes the command line it got and whether COM was initialised on its thread,
// and returns at once. Lines go to the file named by QUORINDEL_SAMPLE_LOG, else to standard output.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

typedef uint32_t (*CoInitCountProc)(void);

// The COM initialisation count of the calling thread as the program's COM run-time keeps it,
// or -1 when the program has none to ask.
static long ComInitCount(void)
{
    void* symbol = dlsym(RTLD_DEFAULT, "ce_CoInitCount");
    if (symbol == NULL)
        return -1;
    CoInitCountProc count = (CoInitCountProc)symbol;
    return (long)count();
}

static FILE* OpenLog(void)
{
    const char* path = getenv("QUORINDEL_SAMPLE_LOG");
    if (path == NULL || *path == '\0')
        return stdout;
    return fopen(path, "a");
}

static void CloseLog(FILE* log)
{
    if (log != stdout)
        fclose(log);
    else
        fflush(log);
}

// A wide text as UTF-8, whatever the locale.
static void PutUtf8(FILE* log, const wchar_t* text)
{
    for (; *text != L'\0'; text++) {
        uint32_t c = (uint32_t)*text;
        if (c < 0x80) {
            fputc((int)c, log);
        } else if (c < 0x800) {
            fputc((int)(0xC0 | (c >> 6)), log);
            fputc((int)(0x80 | (c & 0x3F)), log);
        } else if (c < 0x10000) {
            fputc((int)(0xE0 | (c >> 12)), log);
            fputc((int)(0x80 | ((c >> 6) & 0x3F)), log);
            fputc((int)(0x80 | (c & 0x3F)), log);
        } else {
            fputc((int)(0xF0 | ((c >> 18) & 0x07)), log);
            fputc((int)(0x80 | ((c >> 12) & 0x3F)), log);
            fputc((int)(0x80 | ((c >> 6) & 0x3F)), log);
            fputc((int)(0x80 | (c & 0x3F)), log);
        }
    }
}

static void LogLine(const char* line)
{
    FILE* log = OpenLog();
    if (log == NULL)
        return;
    fputs(line, log);
    CloseLog(log);
}

__attribute__((constructor)) static void OnLoad(void)
{
    LogLine("load\n");
}

__attribute__((destructor)) static void OnUnload(void)
{
    char line[64];
    snprintf(line, sizeof line, "unload com=%ld\n", ComInitCount());
    LogLine(line);
}

extern "C" __attribute__((visibility("default"))) int LaunchQuorindel(const wchar_t* commandLine)
{
    FILE* log = OpenLog();
    if (log == NULL)
        return 1;
    fprintf(log, "call com=%ld [", ComInitCount());
    if (commandLine != NULL)
        PutUtf8(log, commandLine);
    else
        fputs("(null)", log);
    fputs("]\nreturn\n", log);
    CloseLog(log);
    return 0;
}
