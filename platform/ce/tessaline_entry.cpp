// The recognizer program's entry on Linux: takes the user's character set for the command
// line, hands the arguments to the system layer and calls VoiceMain as the CE start-up would.
#include <locale.h>

#include "ce_system.h"
#include "voice_main.h"

int main(int argc, char** argv)
{
    // Only the character classes: the kit's number parsing must stay in the "C" locale.
    setlocale(LC_CTYPE, "");
    ce_SetProcessArgs(argc, argv);
    return VoiceMain(NULL, NULL, (LPWSTR)GetCommandLineW(), 0);
}
