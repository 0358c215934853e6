// The launcher's thin main on Linux: the process arguments become the wide command line through
// the system layer, exactly as for the recognizer, and LauncherMain runs as the CE start-up would.
#include <locale.h>

#include "ce_system.h"
#include "launcher.h"

int main(int argc, char** argv)
{
    // The user's character set decodes the arguments; nothing else depends on the locale.
    setlocale(LC_CTYPE, "");
    ce_SetProcessArgs(argc, argv);
    // Without arguments the system has no command line; the launcher is handed an empty one.
    static wchar_t noCommandLine[1] = L"";
    LPCWSTR commandLine = GetCommandLineW();
    return LauncherMain(NULL, NULL, commandLine != NULL ? (LPWSTR)commandLine : noCommandLine, 1);
}
