// The speech kit's audio-input extension (audioin_): opens the instrument's audio input and
// lends a CaptureInterface that the processing call pulls audio through.
#ifndef KIT_AUDIOIN_H
#define KIT_AUDIOIN_H

#include <stdint.h>

#include "speech_kit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* AUDIOIN_H;

typedef void (*AudioInStatusCallback)(void* pUserData, int32_t status);

#define AUDIOIN_STATUS_OK        0
#define AUDIOIN_STATUS_OVERRUN   3

// device: N opens capture device N, -1 the default input. nbrBuffers and bufferSamples size
// the capture buffering. 0 on success (handle in *phAudioIn), else an error code.
int audioin_OpenEx(int32_t device, uint32_t sampleRate, uint32_t nbrBuffers, uint32_t bufferSamples,
                   AUDIOIN_H* phAudioIn);
int audioin_SetStatusCallback(AUDIOIN_H hAudioIn, AudioInStatusCallback pfStatus, void* pUserData);
// Lends the capture table and instance of an open input; both stay valid until audioin_Close.
int audioin_BorrowInterface(AUDIOIN_H hAudioIn, CaptureInterface** ppInterface, void** ppInstance);
// 0 on success (place set to null), else an error code.
int audioin_Close(AUDIOIN_H* phAudioIn);
// Never null.
const char* audioin_ErrorGetString(int errorCode);

#ifdef __cplusplus
}
#endif

#endif
