// The launcher's thin main on Linux: the process arguments become the wide command line a
// program gets on the instrument (argv[1..] joined by single spaces, empty without arguments).
#include "launcher.h"

#include <stdlib.h>
#include <string.h>

// One character of UTF-8 at text (length bytes left) into *out; the bytes it took. A byte that
// starts no valid sequence stands for itself, so that no argument loses anything.
static size_t DecodeUtf8(const unsigned char* text, size_t length, wchar_t* out)
{
    unsigned char lead = text[0];
    size_t need;
    uint32_t c;
    if (lead < 0x80) {
        *out = (wchar_t)lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        c = lead & 0x07;
    } else {
        *out = (wchar_t)lead;
        return 1;
    }
    if (need >= length) {
        *out = (wchar_t)lead;
        return 1;
    }
    for (size_t i = 1; i <= need; i++) {
        if ((text[i] & 0xC0) != 0x80) {
            *out = (wchar_t)lead;
            return 1;
        }
        c = (c << 6) | (text[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    static const uint32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[need] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        *out = (wchar_t)lead;
        return 1;
    }
    *out = (wchar_t)c;
    return need + 1;
}

int main(int argc, char** argv)
{
    size_t bytes = 0;
    for (int i = 1; i < argc; i++)
        bytes += strlen(argv[i]) + 1;
    // Never more characters than bytes; one more for the text's end.
    wchar_t* commandLine = (wchar_t*)calloc(bytes + 1, sizeof(wchar_t));
    if (commandLine == NULL)
        return 0;
    size_t used = 0;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            commandLine[used++] = L' ';
        const unsigned char* arg = (const unsigned char*)argv[i];
        size_t left = strlen(argv[i]);
        while (left > 0) {
            size_t taken = DecodeUtf8(arg, left, &commandLine[used++]);
            arg += taken;
            left -= taken;
        }
    }
    commandLine[used] = L'\0';
    int exitCode = LauncherMain(NULL, NULL, commandLine, 1);
    free(commandLine);
    return exitCode;
}
