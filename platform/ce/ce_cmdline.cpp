// The process command line: the program's arguments after its name, joined by single spaces,
// as one wide text. A process started without arguments has no command line at all.
#include "ce_system.h"

#include <stdlib.h>
#include <string.h>

static wchar_t* processCommandLine = NULL;

// Appends one argument, decoded in the process's character set. A byte that does not start a
// valid character there is kept as the character of the same value, so nothing is dropped.
static size_t AppendArgument(wchar_t* out, const char* arg)
{
    size_t used = 0;
    size_t left = strlen(arg);
    mbstate_t state;
    memset(&state, 0, sizeof state);
    while (left > 0) {
        wchar_t c;
        size_t n = mbrtowc(&c, arg, left, &state);
        if (n == (size_t)-1 || n == (size_t)-2) {
            c = (wchar_t)(unsigned char)*arg;
            n = 1;
            memset(&state, 0, sizeof state);
        } else if (n == 0) {
            break;
        }
        out[used++] = c;
        arg += n;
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
