// Parser of the acoustic-model file (.dat), on a memory buffer. The layout is in FORMATS.md:
// a first line "tessaline-acmod 1", one line per key, and a last line "end" with its newline,
// so that a file cut anywhere, or some other file, is refused.
#include "kit_acmod_file.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kit_text_lines.h"

// A line with more than MaxTokens words is refused further down rather than parsed in part.
enum { MaxAcModFileBytes = 16384, MaxTokens = 64 };

static int Fail(char* error, size_t errorSize, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Always returns 1, so callers can return its result directly. The reason is first formatted into
// a KIT_PARSE_ERROR_SIZE buffer, then prefixed with "line N: " when line is above 0. Nothing is
// written when error is null or errorSize is 0.
static int Fail(char* error, size_t errorSize, uint32_t line, const char* format, ...)
{
    if (error != NULL && errorSize > 0) {
        char reason[KIT_PARSE_ERROR_SIZE];
        va_list args;
        va_start(args, format);
        vsnprintf(reason, sizeof reason, format, args);
        va_end(args);
        if (line > 0) {
            snprintf(error, errorSize, "line %u: %s", line, reason);
        } else {
            snprintf(error, errorSize, "%s", reason);
        }
    }
    return 1;
}

// The value of a path key: everything after the key, so that a path may hold spaces.
static int CopyRest(const KitToken* pTokens, uint32_t count, char* out, size_t outSize)
{
    // Takes the span from the start of the second token to the end of the last, so spaces inside a
    // path are kept as written: "model /a b/c" gives "/a b/c". It needs count of at least 2, which
    // the caller checks first.
    const char* start = pTokens[1].text;
    const char* end = pTokens[count - 1].text + pTokens[count - 1].length;
    KitToken whole = {start, (size_t)(end - start)};
    return KitTokenCopy(&whole, out, outSize);
}

int KitParseAcModFile(const uint8_t* data, size_t size, KitAcModFile* pFile, char* error, size_t errorSize)
{
    // Emptied first, so a caller finds an empty reason after a success.
    if (error != NULL && errorSize > 0) {
        error[0] = '\0';
    }
    // Null data with size 0 is let through and is then refused as an empty file.
    if (pFile == NULL || (data == NULL && size > 0)) {
        return Fail(error, errorSize, 0, "no file or no buffer");
    }
    if (size > MaxAcModFileBytes) {
        return Fail(error, errorSize, 0, "larger than %d bytes: not an acoustic-model file", MaxAcModFileBytes);
    }
    // Cleared before reading, so after a refusal *pFile holds only the keys read before the faulty
    // line and zeros elsewhere.
    memset(pFile, 0, sizeof *pFile);

    KitLineReader reader;
    KitLineReaderInit(&reader, data, size);
    KitLine line;
    KitToken tokens[MaxTokens];
    int seenHeader = 0, seenEnd = 0;
    int haveModel = 0, haveDictionary = 0, havePhones = 0, haveRate = 0, haveFrame = 0;
    for (;;) {
        int got = KitNextLine(&reader, &line);
        if (got == KIT_LINE_END) {
            break;
        }
        if (got == KIT_LINE_BAD) {
            return Fail(error, errorSize, reader.lineNumber, "not a text line");
        }
        // The header is compared on the raw line, before splitting. A leading blank line, a
        // trailing space or "tessaline-acmod 10" all fail the 17-byte match.
        if (!seenHeader) {
            // The very first line, exactly: anything else is some other file.
            if (!line.terminated || line.length != 17 || memcmp(line.text, "tessaline-acmod 1", 17) != 0) {
                return Fail(error, errorSize, 1, "not an acoustic-model file (first line)");
            }
            seenHeader = 1;
            continue;
        }
        uint32_t count = KitSplitLine(&line, tokens, MaxTokens);
        // Lines with no words are skipped anywhere after the header, even after "end".
        if (count == 0) {
            continue;
        }
        if (seenEnd) {
            return Fail(error, errorSize, reader.lineNumber, "text after \"end\"");
        }
        if (count > MaxTokens) {
            return Fail(error, errorSize, reader.lineNumber, "line has too many words");
        }
        // An unterminated last line is refused even when it reads "end", because the file must end
        // with a newline.
        if (!line.terminated) {
            return Fail(error, errorSize, reader.lineNumber, "file cut short");
        }
        const KitToken* key = &tokens[0];
        if (KitTokenIs(key, "end")) {
            if (count != 1) {
                return Fail(error, errorSize, reader.lineNumber, "\"end\" takes no value");
            }
            seenEnd = 1;
            continue;
        }
        if (count < 2) {
            return Fail(error, errorSize, reader.lineNumber, "key without a value");
        }
        int isModel = KitTokenIs(key, "model");
        int isDictionary = KitTokenIs(key, "dictionary");
        int isPhones = KitTokenIs(key, "phones");
        if (isModel || isDictionary || isPhones) {
            // The flag and the target buffer are picked by the same key, so each path key has its
            // own duplicate check and its own field.
            int* pSeen = isModel ? &haveModel : isDictionary ? &haveDictionary : &havePhones;
            char* out = isModel ? pFile->modelDir : isDictionary ? pFile->dictionary : pFile->phoneModel;
            if (*pSeen) {
                return Fail(error, errorSize, reader.lineNumber, "key given twice");
            }
            if (CopyRest(tokens, count, out, KIT_PATH_SIZE) != 0) {
                return Fail(error, errorSize, reader.lineNumber, "path too long");
            }
            *pSeen = 1;
        } else if (KitTokenIs(key, "samplerate")) {
            if (haveRate) {
                return Fail(error, errorSize, reader.lineNumber, "key given twice");
            }
            // Any word after the number is refused, and so is a rate outside 16000 to 48000.
            if (count != 2 || KitTokenToUint(&tokens[1], 16000, 48000, &pFile->sampleRate) != 0) {
                return Fail(error, errorSize, reader.lineNumber, "sample rate must be 16000 to 48000");
            }
            haveRate = 1;
        } else if (KitTokenIs(key, "framems")) {
            if (haveFrame) {
                return Fail(error, errorSize, reader.lineNumber, "key given twice");
            }
            // The modulo runs only after the conversion succeeded, so frameMs is at least 5 and
            // never 0 there. For example, 20 passes (1000 / 20 = 50), but 30 is refused (1000 % 30
            // = 10).
            if (count != 2 || KitTokenToUint(&tokens[1], 5, 50, &pFile->frameMs) != 0 || 1000 % pFile->frameMs != 0) {
                return Fail(error, errorSize, reader.lineNumber, "frame duration must be 5 to 50 ms and divide 1000");
            }
            haveFrame = 1;
        } else {
            return Fail(error, errorSize, reader.lineNumber, "unknown key");
        }
    }
    // Reached only when the buffer held no line at all.
    if (!seenHeader) {
        return Fail(error, errorSize, 0, "empty file");
    }
    if (!seenEnd) {
        return Fail(error, errorSize, 0, "file cut short (no \"end\" line)");
    }
    // All five keys are required, and none has a default.
    if (!haveModel || !haveDictionary || !havePhones || !haveRate || !haveFrame) {
        return Fail(error, errorSize, 0, "a key is missing (model, dictionary, phones, samplerate, framems)");
    }
    return 0;
}
