// Sleep, the per-thread last-error value and the debug output (standard error) of the CE
// system stand-in.
#include "ce_internal.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static thread_local DWORD lastError = ERROR_SUCCESS;

DWORD GetLastError(void)
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

void Sleep(DWORD milliseconds)
{
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // A signal cuts nanosleep short; sleep out the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Written straight to the descriptor, so that the stream's orientation (the program prints
// wide text on its standard output) and its buffering play no part.
static void WriteDebugBytes(const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDERR_FILENO, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= (size_t)n;
    }
}

void OutputDebugStringW(LPCWSTR text)
{
    if (text == NULL)
        return;
    char chunk[256];
    size_t used = 0;
    for (; *text != L'\0'; text++) {
        if (used + 4 > sizeof chunk) {
            WriteDebugBytes(chunk, used);
            used = 0;
        }
        used += ce_EncodeUtf8(*text, chunk + used);
    }
    WriteDebugBytes(chunk, used);
}

void ce_DebugLine(const char* format, ...)
{
    // One write for the whole line, so that lines of two processes sharing the output stay whole.
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    if ((size_t)length > sizeof line - 2)
        length = (int)(sizeof line - 2);
    line[length++] = '\n';
    WriteDebugBytes(line, (size_t)length);
}
