// The 15 recognizer languages: for a three-letter code, its context file, acoustic model and
// language index. A code that matches none answers with the "enu" row.
#ifndef LANGUAGES_H
#define LANGUAGES_H

#include <stdint.h>

typedef struct VoiceLanguage {
    const char* code;
    uint16_t languageIndex;
    const char* contextPath;
    const char* modelPath;
} VoiceLanguage;

int CompareCode(const char* code, const char* tableCode);
const char* ContextPathFor(const char* code);
const char* ModelPathFor(const char* code);
int LanguageIndexFor(const char* code);

#endif
