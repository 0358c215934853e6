// The recognizer program's entry on Linux: puts the program's text in UTF-8, hands the
// arguments to the system layer and calls VoiceMain as the CE start-up would.
#include <locale.h>

#include "ce_system.h"
#include "voice_main.h"

int main(int argc, char** argv)
{
    // The arguments are UTF-8 whatever the user's locale, and the program's own conversions of
    // wide text back to 8-bit (the dump prefix) must speak the same: UTF-8 character classes,
    // and only those, since the kit's number parsing must stay in the "C" locale. Where the
    // system has no C.UTF-8, "C" stays and characters past ASCII get no 8-bit form.
    setlocale(LC_CTYPE, "C.UTF-8");
    ce_SetProcessArgs(argc, argv);
    return VoiceMain(NULL, NULL, (LPWSTR)GetCommandLineW(), 0);
}
