// Helpers shared by the CE system stand-in's files: wide text to UTF-8 and errno to the
// system's error codes. Not part of the system's interface.
#ifndef CE_INTERNAL_H
#define CE_INTERNAL_H

#include <stddef.h>

#include "ce_system.h"

#define ERROR_GEN_FAILURE 31u

// UTF-8 bytes of one wide character into out (room for 4); returns the count. A value that is
// no character (a surrogate, or past U+10FFFF) comes out as '?'.
size_t ce_EncodeUtf8(wchar_t c, char* out);

// A wide text as UTF-8 into out, terminated. 0 on success, 1 when it does not fit.
int ce_WideToUtf8(LPCWSTR text, char* out, size_t outSize);

// The system's error code for an errno value.
DWORD ce_ErrorFromErrno(int error);

#endif
