// Test fixture: a core library "quorindelCore.dll" with functions of its own under the names of
// the launcher's system stand-ins. Its entry calls each and notes in QUORINDEL_SAMPLE_LOG whether
// its own answered or the launcher's: a library's own functions are never to be bound elsewhere.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "ce_com.h"
#include "ce_loader.h"
#include "ce_system.h"

static unsigned ownReached;   // one bit per function below that ran

HRESULT CoInitializeEx(void*, DWORD) { ownReached |= 1u; return S_OK; }
void CoUninitialize(void) { ownReached |= 2u; }
LPCWSTR GetCommandLineW(void) { ownReached |= 4u; return L""; }
HMODULE LoadLibraryW(LPCWSTR) { ownReached |= 8u; return NULL; }
FARPROC GetProcAddressW(HMODULE, LPCWSTR) { ownReached |= 16u; return NULL; }
BOOL FreeLibrary(HMODULE) { ownReached |= 32u; return FALSE; }

extern "C" __attribute__((visibility("default"))) int LaunchQuorindel(const wchar_t* commandLine)
{
    (void)commandLine;
    // Arguments that leave the launcher's stand-ins unharmed should those answer instead.
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    CoUninitialize();
    GetCommandLineW();
    LoadLibraryW(L"no-such-library.dll");
    GetProcAddressW(NULL, L"NoSuchEntry");
    FreeLibrary(NULL);

    const char* path = getenv("QUORINDEL_SAMPLE_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    if (log == NULL)
        return 1;
    const char* names[] = {"CoInitializeEx", "CoUninitialize", "GetCommandLineW",
                           "LoadLibraryW", "GetProcAddressW", "FreeLibrary"};
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; i++)
        fprintf(log, "%s %s\n", names[i], (ownReached & (1u << i)) != 0 ? "own" : "launcher's");
    fclose(log);
    return 0;
}
