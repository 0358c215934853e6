// Test double of the COM run-time, linked into a launcher in place of the stand-in: it counts
// per thread as the stand-in does and appends each call to the file named by COM_RECORDER_LOG,
// the same file the core library writes to, so that a test reads the order of everything.
// With COM_RECORDER_FAIL set, initialisation fails as it does for a thread set to the other model.
#include "ce_com.h"

#include <stdio.h>
#include <stdlib.h>

static thread_local DWORD initCount;

static void Record(const char* line)
{
    const char* path = getenv("COM_RECORDER_LOG");
    if (path == NULL)
        return;
    FILE* log = fopen(path, "a");
    if (log == NULL)
        return;
    fputs(line, log);
    fclose(log);
}

HRESULT CoInitializeEx(void* reserved, DWORD coInit)
{
    char line[96];
    snprintf(line, sizeof line, "CoInitializeEx reserved=%s model=%u\n",
             reserved == NULL ? "null" : "set", (unsigned)coInit);
    Record(line);
    if (getenv("COM_RECORDER_FAIL") != NULL)
        return RPC_E_CHANGED_MODE;
    return initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void)
{
    Record("CoUninitialize\n");
    if (initCount > 0)
        initCount--;
}

extern "C" DWORD ce_CoInitCount(void)
{
    return initCount;
}
