// The launcher: initialise COM, load the instrument core library, run its launch entry with our
// command line until the main application ends, unload the library, uninitialise COM. It says
// nothing and always exits with 0: whoever started it has nobody to tell.
#include "launcher.h"

#include "ce_com.h"
#include "ce_loader.h"

// The core library's launch entry; what it returns is of no interest here.
typedef int (*LaunchQuorindelProc)(LPCWSTR commandLine);

int LauncherMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand)
{
    (void)instance;
    (void)previousInstance;
    (void)showCommand;

    // A failed initialisation changes nothing: the core library may manage without COM, and
    // the uninitialisation below does no harm either way.
    CoInitializeEx(NULL, COINIT_MULTITHREADED);

    HMODULE core = LoadLibraryW(L"quorindelCore.dll");
    if (core != NULL) {
        FARPROC proc = GetProcAddressW(core, L"LaunchQuorindel");
        if (proc != NULL) {
            LaunchQuorindelProc launchQuorindel = (LaunchQuorindelProc)proc;
            // Returns when the main application has ended; only then may the library go.
            launchQuorindel(commandLine);
        }
        FreeLibrary(core);
    }

    CoUninitialize();
    return 0;
}
