// The process command line: the program's arguments after its name, joined by single spaces,
// as one wide text. A process started without arguments has no command line at all.
// Arguments are UTF-8, as everywhere on Linux, whatever the locale says.
#include "ce_system.h"

#include <stdlib.h>
#include <string.h>

static wchar_t* processCommandLine = NULL;

static int IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character of the well-formed UTF-8 sequence at text (left bytes, left >= 1): its length,
// or 0 when no such sequence starts there (a stray or cut byte, an overlong form, a surrogate,
// past U+10FFFF). Looks at no byte past left.
static size_t DecodeUtf8(const unsigned char* text, size_t left, uint32_t* pCharacter)
{
    unsigned char lead = text[0];
    size_t length;
    uint32_t c;
    uint32_t lowest;
    if (lead < 0x80) {
        *pCharacter = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if (!IsContinuation(text[i]))
            return 0;
        c = (c << 6) | (text[i] & 0x3Fu);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *pCharacter = c;
    return length;
}

// Appends one argument. A byte that starts no UTF-8 character is kept as the character of the
// same value (its Latin-1 reading), so nothing is dropped and an argument typed in Latin-1
// still means what it says.
static size_t AppendArgument(wchar_t* out, const char* arg)
{
    const unsigned char* p = (const unsigned char*)arg;
    size_t left = strlen(arg);
    size_t used = 0;
    while (left > 0) {
        uint32_t c;
        size_t n = DecodeUtf8(p, left, &c);
        if (n == 0) {
            c = *p;
            n = 1;
        }
        out[used++] = (wchar_t)c;
        p += n;
        left -= n;
    }
    return used;
}

void ce_SetProcessArgs(int argc, char** argv)
{
    free(processCommandLine);
    processCommandLine = NULL;
    if (argc < 2 || argv == NULL)
        return;

    // Every byte gives at most one wide character; one separator per argument, one terminator.
    size_t capacity = 1;
    for (int i = 1; i < argc && argv[i] != NULL; i++)
        capacity += strlen(argv[i]) + 1;
    wchar_t* text = (wchar_t*)malloc(capacity * sizeof(wchar_t));
    if (text == NULL)
        return;

    size_t used = 0;
    for (int i = 1; i < argc && argv[i] != NULL; i++) {
        if (i > 1)
            text[used++] = L' ';
        used += AppendArgument(text + used, argv[i]);
    }
    text[used] = L'\0';
    processCommandLine = text;
}

LPCWSTR GetCommandLineW(void)
{
    return processCommandLine;
}
