// Line and token reading for the kit's text data files, on a memory buffer: never reads past
// the end it was given, and refuses bytes that no text file of ours holds.
#ifndef KIT_TEXT_LINES_H
#define KIT_TEXT_LINES_H

#include <stddef.h>
#include <stdint.h>

enum { KIT_MAX_LINE = 1024 };

typedef struct KitLineReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint32_t lineNumber;    // of the line last returned, from 1
} KitLineReader;

typedef struct KitLine {
    const char* text;       // not NUL-terminated
    size_t length;          // without the line end
    int terminated;         // ended by a newline (a cut file's last line is not)
} KitLine;

enum KitLineResult { KIT_LINE_END = 0, KIT_LINE_OK = 1, KIT_LINE_BAD = 2 };

void KitLineReaderInit(KitLineReader* pReader, const uint8_t* data, size_t size);
// The next line: KIT_LINE_OK, KIT_LINE_END when the data is used up, KIT_LINE_BAD for a line
// that is too long or holds a byte other than printable ASCII, tab or carriage return.
int KitNextLine(KitLineReader* pReader, KitLine* pLine);

// Splits a line into at most maxTokens tokens separated by spaces or tabs; returns the number,
// or maxTokens + 1 when there are more. A '#' as the first character of a line's first token
// makes the line a comment (0 tokens).
typedef struct KitToken {
    const char* text;
    size_t length;
} KitToken;
uint32_t KitSplitLine(const KitLine* pLine, KitToken* pTokens, uint32_t maxTokens);

int KitTokenIs(const KitToken* pToken, const char* text);
// Copies a token into out (outSize bytes with the NUL); 1 when it does not fit.
int KitTokenCopy(const KitToken* pToken, char* out, size_t outSize);
// Decimal digits only, value within [minValue, maxValue]. 0 on success.
int KitTokenToUint(const KitToken* pToken, uint32_t minValue, uint32_t maxValue, uint32_t* pValue);

#endif
