// The acoustic-model file (.dat) of our kit: a short text naming the engine's model folder,
// its pronunciation dictionary and phone model, the sample rate and the frame duration.
// The parser works on a memory buffer so that it can be fuzzed on its own (FORMATS.md).
#ifndef KIT_ACMOD_FILE_H
#define KIT_ACMOD_FILE_H

#include <stddef.h>
#include <stdint.h>

enum { KIT_PATH_SIZE = 512, KIT_PARSE_ERROR_SIZE = 160 };

typedef struct KitAcModFile {
    char modelDir[KIT_PATH_SIZE];       // as written: absolute, or relative to the .dat's folder
    char dictionary[KIT_PATH_SIZE];
    char phoneModel[KIT_PATH_SIZE];
    uint32_t sampleRate;                // Hz, 16000..48000
    uint32_t frameMs;                   // 5..50, a divisor of 1000
} KitAcModFile;

// Parses size bytes at data. 0 and *pFile filled on success; 1 on any fault, with a short
// reason (line number included) in error, which holds errorSize bytes (may be 0).
int KitParseAcModFile(const uint8_t* data, size_t size, KitAcModFile* pFile, char* error, size_t errorSize);

#endif
