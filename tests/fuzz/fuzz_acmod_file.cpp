// Fuzz target: the kit's acoustic-model file parser (KitParseAcModFile) on any bytes. Besides
// what the sanitizers catch, it checks what a caller relies on: a refused file leaves a
// terminated reason in the error buffer, however small; an accepted file has terminated paths,
// a sample rate and frame length in range; the same bytes always give the same answer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kit_acmod_file.h"

static void Check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "acoustic-model file fuzz: %s\n", what);
        abort();
    }
}

static int Terminated(const char* text, size_t size)
{
    return memchr(text, 0, size) != NULL;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KitAcModFile file;
    char error[KIT_PARSE_ERROR_SIZE];
    int result = KitParseAcModFile(data, size, &file, error, sizeof error);
    Check(result == 0 || result == 1, "result is neither 0 nor 1");
    Check(Terminated(error, sizeof error), "error text unterminated");
    if (result == 0) {
        Check(error[0] == '\0', "an accepted file left an error text");
        Check(Terminated(file.modelDir, sizeof file.modelDir) && file.modelDir[0] != '\0', "model folder");
        Check(Terminated(file.dictionary, sizeof file.dictionary) && file.dictionary[0] != '\0', "dictionary");
        Check(Terminated(file.phoneModel, sizeof file.phoneModel) && file.phoneModel[0] != '\0', "phone model");
        Check(file.sampleRate >= 16000 && file.sampleRate <= 48000, "sample rate out of range");
        Check(file.frameMs >= 5 && file.frameMs <= 50 && 1000 % file.frameMs == 0, "frame duration");
    } else {
        Check(error[0] != '\0', "a refused file gave no reason");
    }

    // Small error buffers, exactly as large as said, and none at all.
    size_t small = 1 + size % 9;
    char* tight = (char*)malloc(small);
    static KitAcModFile again;
    Check(KitParseAcModFile(data, size, &again, tight, small) == result, "answer changed with the error buffer");
    Check(Terminated(tight, small), "small error buffer unterminated");
    free(tight);
    Check(KitParseAcModFile(data, size, &again, NULL, 0) == result, "answer changed without an error buffer");
    if (result == 0) Check(memcmp(&file, &again, sizeof file) == 0, "same bytes, another file");
    return 0;
}
