// The launcher's thin main on Linux: the process arguments become the wide command line through
// the system layer, exactly as for the recognizer, and LauncherMain runs as the CE start-up would.
#include <locale.h>

#include "ce_system.h"
#include "launcher.h"

int main(int argc, char** argv)
{
    // The arguments are UTF-8 whatever the user's locale; a core library that turns the wide
    // command line back into 8-bit text gets UTF-8 too. Only the character classes change.
    setlocale(LC_CTYPE, "C.UTF-8");
    ce_SetProcessArgs(argc, argv);
    // Without arguments the system has no command line; the launcher is handed an empty one.
    static wchar_t noCommandLine[1] = L"";
    LPCWSTR commandLine = GetCommandLineW();
    return LauncherMain(NULL, NULL, commandLine != NULL ? (LPWSTR)commandLine : noCommandLine, 1);
}
