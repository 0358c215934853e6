// The recognizer's event callback: noted events, abnormal conditions, the 250 ms tick with its
// stop poll and automatic goodbye, and the result event.
#ifndef RECOGNIZER_EVENTS_H
#define RECOGNIZER_EVENTS_H

#include <stdint.h>

int32_t OnRecognizerEvent(void* pUserData, uint32_t eventFlags, int32_t timeMs);

#endif
