// Parser of the context file (.fcf), on a memory buffer. The layout is in FORMATS.md: a first
// line "tessaline-context 1", "phrase" and "pron" lines, and a last line "end" with its newline,
// so that a file cut anywhere, or some other file, is refused.
#include "kit_context_file.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kit_text_lines.h"

// MaxTokens fits the longest "pron" line, with its keyword, word and 32 phones (34 tokens), with
// one to spare. A phrase line needs at most 15 tokens.
enum { MaxContextFileBytes = 262144, MaxTokens = 3 + KIT_MAX_PRON_PHONES };

static int Fail(char* error, size_t errorSize, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

static int Fail(char* error, size_t errorSize, uint32_t line, const char* format, ...)
{
    if (error != NULL && errorSize > 0) {
        char reason[KIT_CONTEXT_ERROR_SIZE];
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

// A word as the dictionary spells it: letters, digits, apostrophe, dot, hyphen, underscore,
// starting with a letter or digit. This keeps out the engine's fillers ("<sil>", "[NOISE]")
// and its alternative-pronunciation marks ("word(2)").
static int IsWord(const KitToken* pToken)
{
    // The length must leave room for the NUL in KIT_WORD_SIZE bytes, so a word has 47 characters
    // at most.
    if (pToken->length == 0 || pToken->length >= KIT_WORD_SIZE) {
        return 0;
    }
    for (size_t i = 0; i < pToken->length; i++) {
        char c = pToken->text[i];
        int alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Only the first character must be a letter or digit. "o'clock" and "wi-fi" pass; "-x" and
        // "word(2)" fail.
        if (!alnum && (i == 0 || (c != '\'' && c != '.' && c != '-' && c != '_'))) {
            return 0;
        }
    }
    return 1;
}

// A phone of the model's phone set: upper-case letters and digits.
static int IsPhone(const KitToken* pToken)
{
    // A phone has 7 characters at most, leaving room for the NUL. Lower case is refused: "AH"
    // passes but "ah" fails.
    if (pToken->length == 0 || pToken->length >= KIT_PHONE_SIZE) {
        return 0;
    }
    for (size_t i = 0; i < pToken->length; i++) {
        char c = pToken->text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return 0;
        }
    }
    return 1;
}

// The comparison is word by word and case-sensitive. User ids are not compared, so the same words
// under other ids count as the same phrase.
static int SamePhrase(const KitPhrase* a, const KitPhrase* b)
{
    if (a->nbrWords != b->nbrWords) {
        return 0;
    }
    for (uint32_t i = 0; i < a->nbrWords; i++) {
        if (strcmp(a->words[i], b->words[i]) != 0) {
            return 0;
        }
    }
    return 1;
}

int KitParseContextFile(const uint8_t* data, size_t size, KitContextFile* pFile, char* error, size_t errorSize)
{
    // The reason is cleared first, so a success leaves it empty.
    if (error != NULL && errorSize > 0) {
        error[0] = '\0';
    }
    // A null buffer is accepted only with size 0; that buffer then ends as an empty file.
    if (pFile == NULL || (data == NULL && size > 0)) {
        return Fail(error, errorSize, 0, "no file or no buffer");
    }
    if (size > MaxContextFileBytes) {
        return Fail(error, errorSize, 0, "larger than %d bytes: not a context file", MaxContextFileBytes);
    }
    // The record is zeroed so that both counts start at 0.
    memset(pFile, 0, sizeof *pFile);

    KitLineReader reader;
    KitLineReaderInit(&reader, data, size);
    KitLine line;
    KitToken tokens[MaxTokens];
    int seenHeader = 0, seenEnd = 0;
    for (;;) {
        int got = KitNextLine(&reader, &line);
        if (got == KIT_LINE_END) {
            break;
        }
        if (got == KIT_LINE_BAD) {
            return Fail(error, errorSize, reader.lineNumber, "not a text line");
        }
        // Whatever the first line holds, it must be exactly the 19-byte header with its newline. A
        // leading blank line or a trailing space is refused.
        if (!seenHeader) {
            if (!line.terminated || line.length != 19 || memcmp(line.text, "tessaline-context 1", 19) != 0) {
                return Fail(error, errorSize, 1, "not a context file (first line)");
            }
            seenHeader = 1;
            continue;
        }
        // After the header, blank lines are skipped anywhere, even after "end".
        uint32_t count = KitSplitLine(&line, tokens, MaxTokens);
        if (count == 0) {
            continue;
        }
        // This is checked before the line's contents, so any non-blank line after "end" is
        // refused.
        if (seenEnd) {
            return Fail(error, errorSize, reader.lineNumber, "text after \"end\"");
        }
        // A count above MaxTokens is taken as a line with more tokens than the array holds.
        if (count > MaxTokens) {
            return Fail(error, errorSize, reader.lineNumber, "line has too many words");
        }
        // Only the buffer's last line can lack its newline, so this check catches a file cut
        // within a line, including an "end" with no newline.
        if (!line.terminated) {
            return Fail(error, errorSize, reader.lineNumber, "file cut short");
        }
        if (KitTokenIs(&tokens[0], "end")) {
            if (count != 1) {
                return Fail(error, errorSize, reader.lineNumber, "\"end\" takes no value");
            }
            seenEnd = 1;
        } else if (KitTokenIs(&tokens[0], "phrase")) {
            // phrase <user id 1> <user id 2> <word> ...
            if (count < 4) {
                return Fail(error, errorSize, reader.lineNumber, "a phrase needs two user ids and a word");
            }
            // For example, "phrase 1 2 turn on" gives a count of 5, which is two words.
            if (count - 3 > KIT_MAX_PHRASE_WORDS) {
                return Fail(error, errorSize, reader.lineNumber, "more than %d words in a phrase", KIT_MAX_PHRASE_WORDS);
            }
            if (pFile->nbrPhrases == KIT_MAX_PHRASES) {
                return Fail(error, errorSize, reader.lineNumber, "more than %d phrases", KIT_MAX_PHRASES);
            }
            // The phrase is filled in the next free slot. nbrPhrases grows only once the whole
            // line has passed, so a refused line leaves no phrase counted.
            KitPhrase* pPhrase = &pFile->phrases[pFile->nbrPhrases];
            for (int i = 0; i < 2; i++) {
                // Any value from 0 to 4294967295 is accepted.
                if (KitTokenToUint(&tokens[1 + i], 0, 0xFFFFFFFFu, &pPhrase->userIds[i]) != 0) {
                    return Fail(error, errorSize, reader.lineNumber, "user id is not a number");
                }
            }
            for (uint32_t w = 0; w + 3 < count; w++) {
                if (!IsWord(&tokens[3 + w])) {
                    // The quoted token is cut at 40 characters to keep the reason within its
                    // buffer.
                    return Fail(error, errorSize, reader.lineNumber, "not a word: \"%.*s\"",
                                (int)(tokens[3 + w].length < 40 ? tokens[3 + w].length : 40), tokens[3 + w].text);
                }
                KitTokenCopy(&tokens[3 + w], pPhrase->words[w], KIT_WORD_SIZE);
            }
            pPhrase->nbrWords = count - 3;
            // Each new phrase is compared with every earlier one, up to 255 comparisons for the
            // last.
            for (uint32_t p = 0; p < pFile->nbrPhrases; p++) {
                if (SamePhrase(&pFile->phrases[p], pPhrase)) {
                    return Fail(error, errorSize, reader.lineNumber, "phrase given twice");
                }
            }
            pFile->nbrPhrases++;
        } else if (KitTokenIs(&tokens[0], "pron")) {
            // pron <word> <phone> ...
            if (count < 3) {
                return Fail(error, errorSize, reader.lineNumber, "a pronunciation needs a word and a phone");
            }
            if (count - 2 > KIT_MAX_PRON_PHONES) {
                return Fail(error, errorSize, reader.lineNumber, "more than %d phones", KIT_MAX_PRON_PHONES);
            }
            if (pFile->nbrProns == KIT_MAX_PRONS) {
                return Fail(error, errorSize, reader.lineNumber, "more than %d pronunciations", KIT_MAX_PRONS);
            }
            // Repeated "pron" lines for one word are all kept; AddPron adds each as a further
            // alternative.
            KitPron* pPron = &pFile->prons[pFile->nbrProns];
            if (!IsWord(&tokens[1])) {
                return Fail(error, errorSize, reader.lineNumber, "not a word");
            }
            KitTokenCopy(&tokens[1], pPron->word, KIT_WORD_SIZE);
            for (uint32_t p = 0; p + 2 < count; p++) {
                if (!IsPhone(&tokens[2 + p])) {
                    return Fail(error, errorSize, reader.lineNumber, "not a phone");
                }
                KitTokenCopy(&tokens[2 + p], pPron->phones[p], KIT_PHONE_SIZE);
            }
            pPron->nbrPhones = count - 2;
            pFile->nbrProns++;
        } else {
            return Fail(error, errorSize, reader.lineNumber, "unknown line");
        }
    }
    // This holds only when the buffer has no line at all.
    if (!seenHeader) {
        return Fail(error, errorSize, 0, "empty file");
    }
    if (!seenEnd) {
        return Fail(error, errorSize, 0, "file cut short (no \"end\" line)");
    }
    // Pronunciations are optional, but at least one phrase is required.
    if (pFile->nbrPhrases == 0) {
        return Fail(error, errorSize, 0, "no phrase");
    }
    return 0;
}
