// Fuzz target: the kit's context file parser (KitParseContextFile) on any bytes. Besides what
// the sanitizers catch, it checks what the kit relies on when it builds the grammar: counts
// within their tables, every word and phone a terminated, non-empty text of its table's width,
// a terminated reason for every refusal, and the same answer for the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kit_context_file.h"

static void Check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "context file fuzz: %s\n", what);
        abort();
    }
}

static int Text(const char* text, size_t size)
{
    return memchr(text, 0, size) != NULL && text[0] != '\0';
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Large records: kept, not on the stack.
    static KitContextFile* file = (KitContextFile*)malloc(sizeof(KitContextFile));
    static KitContextFile* again = (KitContextFile*)malloc(sizeof(KitContextFile));
    char error[KIT_CONTEXT_ERROR_SIZE];
    int result = KitParseContextFile(data, size, file, error, sizeof error);
    Check(result == 0 || result == 1, "result is neither 0 nor 1");
    Check(memchr(error, 0, sizeof error) != NULL, "error text unterminated");
    if (result == 0) {
        Check(error[0] == '\0', "an accepted file left an error text");
        Check(file->nbrPhrases <= KIT_MAX_PHRASES, "phrase count");
        Check(file->nbrProns <= KIT_MAX_PRONS, "pronunciation count");
        for (uint32_t p = 0; p < file->nbrPhrases; p++) {
            const KitPhrase* phrase = &file->phrases[p];
            Check(phrase->nbrWords >= 1 && phrase->nbrWords <= KIT_MAX_PHRASE_WORDS, "word count");
            for (uint32_t w = 0; w < phrase->nbrWords; w++) Check(Text(phrase->words[w], KIT_WORD_SIZE), "word");
        }
        for (uint32_t p = 0; p < file->nbrProns; p++) {
            const KitPron* pron = &file->prons[p];
            Check(Text(pron->word, KIT_WORD_SIZE), "pronounced word");
            Check(pron->nbrPhones >= 1 && pron->nbrPhones <= KIT_MAX_PRON_PHONES, "phone count");
            for (uint32_t i = 0; i < pron->nbrPhones; i++) Check(Text(pron->phones[i], KIT_PHONE_SIZE), "phone");
        }
    } else {
        Check(error[0] != '\0', "a refused file gave no reason");
    }

    size_t small = 1 + size % 9;
    char* tight = (char*)malloc(small);
    Check(KitParseContextFile(data, size, again, tight, small) == result, "answer changed with the error buffer");
    Check(memchr(tight, 0, small) != NULL, "small error buffer unterminated");
    free(tight);
    Check(KitParseContextFile(data, size, again, NULL, 0) == result, "answer changed without an error buffer");
    if (result == 0) {
        Check(again->nbrPhrases == file->nbrPhrases && again->nbrProns == file->nbrProns, "same bytes, another file");
        Check(memcmp(again->phrases, file->phrases, file->nbrPhrases * sizeof(KitPhrase)) == 0, "same bytes, other phrases");
    }
    return 0;
}
