// DebugPrint: the recognizer's diagnostic texts end here. It writes nothing and keeps nothing,
// so any code, the kit's callbacks included, may call it on any thread.
#include "debug_print.h"

void DebugPrint(const char* format, ...)
{
    (void)format;
}
