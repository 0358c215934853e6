// DebugPrint: where every part of the recognizer hands its progress and error texts.
// It writes nothing; the format is still checked by the compiler.
#ifndef DEBUG_PRINT_H
#define DEBUG_PRINT_H

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
