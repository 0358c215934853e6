// The context file (.fcf) of our kit: the phrases the recognizer listens for, each with its
// two terminal user ids, and pronunciations for words the model's dictionary lacks.
// The parser works on a memory buffer so that it can be fuzzed on its own (FORMATS.md).
#ifndef KIT_CONTEXT_FILE_H
#define KIT_CONTEXT_FILE_H

#include <stddef.h>
#include <stdint.h>

enum {
    KIT_MAX_PHRASES = 256,
    KIT_MAX_PHRASE_WORDS = 12,
    KIT_MAX_PRONS = 64,
    KIT_MAX_PRON_PHONES = 32,
    KIT_WORD_SIZE = 48,         // with the NUL; fits KitHypothesisWord's text
    KIT_PHONE_SIZE = 8,
    KIT_CONTEXT_ERROR_SIZE = 160
};

typedef struct KitPhrase {
    uint32_t userIds[2];        // the second is the command id the recognizer reads
    uint32_t nbrWords;
    char words[KIT_MAX_PHRASE_WORDS][KIT_WORD_SIZE];
} KitPhrase;

typedef struct KitPron {
    char word[KIT_WORD_SIZE];
    uint32_t nbrPhones;
    char phones[KIT_MAX_PRON_PHONES][KIT_PHONE_SIZE];
} KitPron;

typedef struct KitContextFile {
    uint32_t nbrPhrases;
    KitPhrase phrases[KIT_MAX_PHRASES];
    uint32_t nbrProns;
    KitPron prons[KIT_MAX_PRONS];
} KitContextFile;

// Parses size bytes at data into *pFile (a large record: give it heap storage). 0 on success;
// 1 on any fault, with a short reason (line number included) in error (errorSize bytes, may be 0).
int KitParseContextFile(const uint8_t* data, size_t size, KitContextFile* pFile, char* error, size_t errorSize);

#endif
