// Line and token reading for the kit's text data files (see kit_text_lines.h).
#include "kit_text_lines.h"

#include <string.h>

void KitLineReaderInit(KitLineReader* pReader, const uint8_t* data, size_t size)
{
    pReader->data = data;
    // A null buffer reads as empty whatever size says, so the first KitNextLine returns
    // KIT_LINE_END.
    pReader->size = data != NULL ? size : 0;
    pReader->pos = 0;
    pReader->lineNumber = 0;
}

int KitNextLine(KitLineReader* pReader, KitLine* pLine)
{
    if (pReader->pos >= pReader->size) {
        return KIT_LINE_END;
    }
    // The number is raised before scanning, so after KIT_LINE_BAD lineNumber names the bad line.
    // pos stays at that line's start, so calling again returns KIT_LINE_BAD again.
    pReader->lineNumber++;
    size_t start = pReader->pos;
    size_t end = start;
    while (end < pReader->size && pReader->data[end] != '\n') {
        uint8_t c = pReader->data[end];
        if (!(c == '\t' || c == '\r' || (c >= 0x20 && c < 0x7F))) {
            return KIT_LINE_BAD;
        }
        // The test runs before each byte is accepted, so at most KIT_MAX_LINE bytes (a final '\r'
        // included) may come before the newline.
        if (end - start >= KIT_MAX_LINE) {
            return KIT_LINE_BAD;
        }
        end++;
    }
    pLine->terminated = end < pReader->size;
    // An unterminated last line leaves pos at size, so the next call returns KIT_LINE_END.
    pReader->pos = pLine->terminated ? end + 1 : end;
    size_t length = end - start;
    // Only one trailing '\r' is dropped, so CRLF and LF files give the same text.
    if (length > 0 && pReader->data[start + length - 1] == '\r') {
        length--;
    }
    pLine->text = (const char*)pReader->data + start;
    pLine->length = length;
    return KIT_LINE_OK;
}

uint32_t KitSplitLine(const KitLine* pLine, KitToken* pTokens, uint32_t maxTokens)
{
    uint32_t count = 0;
    size_t i = 0;
    while (i < pLine->length) {
        while (i < pLine->length && (pLine->text[i] == ' ' || pLine->text[i] == '\t' || pLine->text[i] == '\r')) {
            i++;
        }
        if (i >= pLine->length) {
            break;
        }
        // Only a '#' that starts the first token makes a comment; a later '#' is an ordinary
        // token.
        if (count == 0 && pLine->text[i] == '#') {
            return 0;
        }
        size_t start = i;
        while (i < pLine->length && pLine->text[i] != ' ' && pLine->text[i] != '\t' && pLine->text[i] != '\r') {
            i++;
        }
        // The overflow test comes after a token is found, so trailing blanks after maxTokens
        // tokens do not count. The extra token is never written to pTokens.
        if (count == maxTokens) {
            return maxTokens + 1;
        }
        pTokens[count].text = pLine->text + start;
        pTokens[count].length = i - start;
        count++;
    }
    return count;
}

int KitTokenIs(const KitToken* pToken, const char* text)
{
    size_t n = strlen(text);
    return pToken->length == n && memcmp(pToken->text, text, n) == 0;
}

int KitTokenCopy(const KitToken* pToken, char* out, size_t outSize)
{
    // Room is needed for the NUL: "abc" needs outSize 4.
    if (outSize == 0 || pToken->length >= outSize) {
        return 1;
    }
    memcpy(out, pToken->text, pToken->length);
    out[pToken->length] = '\0';
    return 0;
}

int KitTokenToUint(const KitToken* pToken, uint32_t minValue, uint32_t maxValue, uint32_t* pValue)
{
    // Ten digits at most keep the uint64_t sum from overflowing (9999999999 fits), so the range
    // test sees the true value. Leading zeros pass ("0042" gives 42), and signs fail.
    if (pToken->length == 0 || pToken->length > 10) {
        return 1;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < pToken->length; i++) {
        char c = pToken->text[i];
        if (c < '0' || c > '9') {
            return 1;
        }
        value = value * 10 + (uint64_t)(c - '0');
    }
    if (value < minValue || value > maxValue) {
        return 1;
    }
    *pValue = (uint32_t)value;
    return 0;
}
