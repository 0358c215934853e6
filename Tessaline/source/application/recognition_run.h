// One recognition run: the kit's heap, components, acoustic model, context and recognizer,
// made, configured, run through the audio loop, and released.
#ifndef RECOGNITION_RUN_H
#define RECOGNITION_RUN_H

#include <stdint.h>

#include "speech_kit.h"

typedef struct RecognizerRun {
    uintptr_t heapInstance;
    KitComponent baseComponent;
    KitComponent asrComponent;
    KitObject acousticModel;
    KitObject context;
    KitObject recognizer;
    uint32_t sampleRate;
    uint32_t frameSamples;
    KitObject logObject;
    KitObject extraObject1;
    KitObject extraObject2;
} RecognizerRun;

int RunRecognition(const char* modelPath, const char* contextPath);
int SetUpEngine(RecognizerRun* pRun, const char* modelPath);
int ConfigureRecognizer(RecognizerRun* pRun);
int TearDownRun(RecognizerRun* pRun);
void OnKitError(void* pUserData, int32_t errorCode, const char* message, const char* details);

#endif
