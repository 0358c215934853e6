// Wide text to UTF-8 for the stand-in's paths, queue names and debug output, and the mapping
// of Linux errno values onto the system's error codes.
#include "ce_internal.h"

#include <errno.h>

// Writes one wide character as 1 to 4 UTF-8 bytes into out, which must have room for 4, and
// returns the count. Surrogate values and values above 0x10FFFF become a single '?'. For example,
// 0xE9 is below 0x800, so it becomes 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
size_t ce_EncodeUtf8(wchar_t c, char* out)
{
    uint32_t v = (uint32_t)c;
    if (v < 0x80) {
        out[0] = (char)v;
        return 1;
    }
    if (v < 0x800) {
        out[0] = (char)(0xC0 | (v >> 6));
        out[1] = (char)(0x80 | (v & 0x3F));
        return 2;
    }
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        out[0] = '?';
        return 1;
    }
    if (v < 0x10000) {
        out[0] = (char)(0xE0 | (v >> 12));
        out[1] = (char)(0x80 | ((v >> 6) & 0x3F));
        out[2] = (char)(0x80 | (v & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (v >> 18));
    out[1] = (char)(0x80 | ((v >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((v >> 6) & 0x3F));
    out[3] = (char)(0x80 | (v & 0x3F));
    return 4;
}

// Returns 0 with out ended by a NUL, or 1 when an argument is missing or the text does not fit. On
// overflow out is left empty, never holding a cut prefix.
int ce_WideToUtf8(LPCWSTR text, char* out, size_t outSize)
{
    if (text == NULL || out == NULL || outSize == 0)
        return 1;
    size_t used = 0;
    for (; *text != L'\0'; text++) {
        char bytes[4];
        size_t n = ce_EncodeUtf8(*text, bytes);
        // With outSize 4, "abc" fits (2 + 1 < 4), but the 'd' of "abcd" fails (3 + 1 = 4), leaving
        // no byte for the NUL.
        if (used + n >= outSize) {      // keep room for the terminator
            out[0] = '\0';
            return 1;
        }
        for (size_t i = 0; i < n; i++)
            out[used++] = bytes[i];
    }
    out[used] = '\0';
    return 0;
}

// Several errno values share one system code. Any errno not listed here becomes ERROR_GEN_FAILURE,
// so callers never get an unmapped number.
DWORD ce_ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    case EINVAL:
    case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
    case EMSGSIZE: return ERROR_INSUFFICIENT_BUFFER;
    case EAGAIN:
    case ETIMEDOUT: return ERROR_TIMEOUT;
    default: return ERROR_GEN_FAILURE;
    }
}
