// The speech kit's audio-input extension on ALSA: opens a capture PCM at the requested rate,
// mono, 16-bit little-endian, and lends a capture table whose fetch entry is a blocking read of
// one period. Small on purpose, in the spirit of sphinxbase's ad_alsa.
//
// Devices: N opens "plughw:N" (card N through the plug layer, which converts rate and format),
// -1 opens "default". Buffering: bufferSamples is the period (one fetch hands out one period),
// nbrBuffers periods make the ALSA ring buffer; the recognizer's 50 and 2 x 220 samples give
// 20 ms periods in a ring of about one second. ALSA may round both; fetches use what it chose.
//
// The device is started at the first capture start and runs until it is closed. A stop only
// ends the handing out: what a live input captures between two captures waits in the ring, and
// the next capture begins with it, so consecutive captures meet sample for sample.
//
// Failures are reported on the system's debug output, one line each, with what ALSA said (its
// own printing stays off). A device that does not open is only noted: the caller goes on to the
// default input, and only when that fails too is the line written, naming every device tried.
#include <alsa/asoundlib.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ce_system.h"
#include "kit_audioin.h"

// Error codes of this extension; audioin_ErrorGetString has a text for each.
enum {
    AUDIOIN_ERR_ARGUMENT = 1,
    AUDIOIN_ERR_MEMORY,
    AUDIOIN_ERR_DEVICE,
    AUDIOIN_ERR_FORMAT,
    AUDIOIN_ERR_BUFFERING,
    AUDIOIN_ERR_START,
    AUDIOIN_ERR_NOT_STARTED,
    AUDIOIN_ERR_READ,
    AUDIOIN_ERR_RETURN,
    AUDIOIN_ERR_CLOSE
};

// One open audio input. The lent capture table lives inside it, so that a caller who writes
// its own entries into the table keeps them until the input is closed.
typedef struct AudioIn {
    CaptureInterface capture;
    snd_pcm_t* pcm;
    char name[24];              // the ALSA PCM name, for the debug output
    AudioInStatusCallback pfStatus;
    void* pStatusUserData;
    snd_pcm_uframes_t periodFrames;
    int16_t* pBlock;            // one period: the block that fetch hands out
    int capturing;              // between a successful start and its stop: fetches hand out audio
} AudioIn;

// What ALSA said first since the last KeepAlsaSaying: usually the cause ("cannot find card
// '0'"), where its later messages only pass the failure up.
static char alsaSaid[160];
static int alsaListening = 0;

// The devices that failed to open since the last open that worked, for the debug line.
static char devicesTried[512];

static void SilentAlsaErrors(const char*, int, const char*, int, const char* format, ...)
{
    // ALSA prints nothing of its own; its first word on a failure goes into our line.
    if (!alsaListening || alsaSaid[0] != '\0' || format == NULL)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(alsaSaid, sizeof alsaSaid, format, args);
    va_end(args);
}

static void KeepAlsaSaying(void)
{
    alsaSaid[0] = '\0';
    alsaListening = 1;
}

// Notes why a device failed: "plughw:1: No such file or directory (ALSA: Unknown PCM plughw:1)",
// with the step that failed (what) when it was not the open. When the device was the default
// input, the caller's last resort, writes the line that names every device tried.
static void NoteDeviceFailure(int32_t device, const char* name, const char* what, int alsaError)
{
    alsaListening = 0;
    char reason[320];
    const char* step = what != NULL ? what : "";
    const char* alsaText = alsaError < 0 ? snd_strerror(alsaError) : "";
    int said = alsaSaid[0] != '\0';
    snprintf(reason, sizeof reason, "%s:%s%s%s%s%s%s%s%s", name, what != NULL ? " " : "", step,
             what != NULL && alsaError < 0 ? ":" : "", alsaError < 0 ? " " : "", alsaText,
             said ? " (ALSA: " : "", said ? alsaSaid : "", said ? ")" : "");
    size_t tried = strlen(devicesTried);
    snprintf(devicesTried + tried, sizeof devicesTried - tried, "%s%s", tried > 0 ? "; " : "", reason);
    if (device == -1) {
        ce_DebugLine("audio input: no capture device opens: %s", devicesTried);
        devicesTried[0] = '\0';
    }
}

static void ReportStatus(AudioIn* pIn, int32_t status)
{
    if (pIn->pfStatus != NULL) {
        pIn->pfStatus(pIn->pStatusUserData, status);
    }
}

static int32_t CaptureStart(void* pInstance)
{
    AudioIn* pIn = (AudioIn*)pInstance;
    if (pIn == NULL || pIn->pcm == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    if (pIn->capturing) {
        return 0;
    }
    // Running since an earlier capture: carry on. A ring that overran in between, or a
    // suspended device, is left to the fetch, which reports and recovers.
    snd_pcm_state_t state = snd_pcm_state(pIn->pcm);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_XRUN && state != SND_PCM_STATE_SUSPENDED) {
        int rc = snd_pcm_prepare(pIn->pcm);
        if (rc >= 0) {
            rc = snd_pcm_start(pIn->pcm);
        }
        if (rc < 0) {
            ce_DebugLine("audio input: %s: the capture does not start: %s", pIn->name, snd_strerror(rc));
            return AUDIOIN_ERR_START;
        }
    }
    pIn->capturing = 1;
    return 0;
}

static int32_t CaptureStop(void* pInstance)
{
    AudioIn* pIn = (AudioIn*)pInstance;
    if (pIn == NULL || pIn->pcm == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    // The device goes on capturing: dropping here would lose the start of the next utterance.
    pIn->capturing = 0;
    return 0;
}

static int32_t CaptureReturn(void* pInstance, void* pData)
{
    AudioIn* pIn = (AudioIn*)pInstance;
    if (pIn == NULL || pData != pIn->pBlock) {
        return AUDIOIN_ERR_RETURN;
    }
    // One block, reused by the next fetch: nothing to give back.
    return 0;
}

static int32_t ReadFailed(AudioIn* pIn, const char* what, int alsaError)
{
    ce_DebugLine("audio input: %s: %s: %s", pIn->name, what, snd_strerror(alsaError));
    return AUDIOIN_ERR_READ;
}

// Blocks until one period is captured. An overrun is reported as status 3, the capture
// restarts and the read goes on: the audio lost in the overrun is simply missing.
static int32_t CaptureFetch(void* pInstance, void** ppData, uint32_t* pBytes)
{
    AudioIn* pIn = (AudioIn*)pInstance;
    if (pIn == NULL || pIn->pcm == NULL || ppData == NULL || pBytes == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    *ppData = NULL;
    *pBytes = 0;
    if (!pIn->capturing) {
        return AUDIOIN_ERR_NOT_STARTED;
    }
    snd_pcm_uframes_t got = 0;
    while (got < pIn->periodFrames) {
        snd_pcm_sframes_t n = snd_pcm_readi(pIn->pcm, pIn->pBlock + got, pIn->periodFrames - got);
        if (n > 0) {
            got += (snd_pcm_uframes_t)n;
        } else if (n == -EAGAIN || n == -EINTR) {
            continue;
        } else if (n == -EPIPE) {
            ReportStatus(pIn, AUDIOIN_STATUS_OVERRUN);
            int rc = snd_pcm_prepare(pIn->pcm);
            if (rc >= 0) {
                rc = snd_pcm_start(pIn->pcm);
            }
            if (rc < 0) {
                return ReadFailed(pIn, "restarting after an overrun failed", rc);
            }
        } else if (n == -ESTRPIPE) {
            int rc = snd_pcm_recover(pIn->pcm, (int)n, 1);
            if (rc >= 0) {
                rc = snd_pcm_start(pIn->pcm);
            }
            if (rc < 0) {
                return ReadFailed(pIn, "resuming after a suspend failed", rc);
            }
        } else {
            return ReadFailed(pIn, "reading failed", (int)n);
        }
    }
    *ppData = pIn->pBlock;
    *pBytes = (uint32_t)(got * sizeof(int16_t));
    return 0;
}

// *pAlsaError receives ALSA's error code of the step that failed (0 when ALSA gave none).
static int ConfigurePcm(snd_pcm_t* pcm, uint32_t sampleRate, uint32_t nbrBuffers, uint32_t bufferSamples,
                        snd_pcm_uframes_t* pPeriodFrames, int* pAlsaError)
{
    snd_pcm_hw_params_t* hw = NULL;
    snd_pcm_hw_params_alloca(&hw);
    int rc = 0;
    if ((rc = snd_pcm_hw_params_any(pcm, hw)) < 0
        || (rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (rc = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0
        || (rc = snd_pcm_hw_params_set_channels(pcm, hw, 1)) < 0
        || (rc = snd_pcm_hw_params_set_rate(pcm, hw, sampleRate, 0)) < 0) {
        *pAlsaError = rc;
        return AUDIOIN_ERR_FORMAT;
    }
    snd_pcm_uframes_t period = bufferSamples;
    snd_pcm_uframes_t ring = (snd_pcm_uframes_t)nbrBuffers * bufferSamples;
    int dir = 0;
    if ((rc = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) < 0
        || (rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring)) < 0
        || (rc = snd_pcm_hw_params(pcm, hw)) < 0
        || (rc = snd_pcm_hw_params_get_period_size(hw, &period, &dir)) < 0
        || period == 0) {
        *pAlsaError = rc;
        return AUDIOIN_ERR_BUFFERING;
    }
    *pPeriodFrames = period;
    return 0;
}

int audioin_OpenEx(int32_t device, uint32_t sampleRate, uint32_t nbrBuffers, uint32_t bufferSamples,
                   AUDIOIN_H* phAudioIn)
{
    if (phAudioIn == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    *phAudioIn = NULL;
    if (device < -1 || sampleRate == 0 || nbrBuffers < 2 || bufferSamples == 0
        || (uint64_t)nbrBuffers * bufferSamples > 0x7FFFFFFFu) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    snd_lib_error_set_handler(SilentAlsaErrors);

    char name[24];
    if (device == -1) {
        snprintf(name, sizeof name, "default");
    } else {
        snprintf(name, sizeof name, "plughw:%d", (int)device);
    }
    KeepAlsaSaying();
    snd_pcm_t* pcm = NULL;
    int alsaError = snd_pcm_open(&pcm, name, SND_PCM_STREAM_CAPTURE, 0);
    if (alsaError < 0) {
        NoteDeviceFailure(device, name, NULL, alsaError);
        return AUDIOIN_ERR_DEVICE;
    }
    snd_pcm_uframes_t periodFrames = 0;
    alsaError = 0;
    int rc = ConfigurePcm(pcm, sampleRate, nbrBuffers, bufferSamples, &periodFrames, &alsaError);
    if (rc != 0) {
        snd_pcm_close(pcm);
        char what[96];
        if (rc == AUDIOIN_ERR_FORMAT) {
            snprintf(what, sizeof what, "does not take 16-bit mono at %u Hz", (unsigned)sampleRate);
        } else {
            snprintf(what, sizeof what, "does not take %u periods of %u samples", (unsigned)nbrBuffers,
                     (unsigned)bufferSamples);
        }
        NoteDeviceFailure(device, name, what, alsaError);
        return rc;
    }
    AudioIn* pIn = (AudioIn*)calloc(1, sizeof(AudioIn));
    int16_t* pBlock = (int16_t*)calloc(periodFrames, sizeof(int16_t));
    if (pIn == NULL || pBlock == NULL) {
        free(pIn);
        free(pBlock);
        snd_pcm_close(pcm);
        NoteDeviceFailure(device, name, "out of memory", 0);
        return AUDIOIN_ERR_MEMORY;
    }
    alsaListening = 0;
    devicesTried[0] = '\0';
    snprintf(pIn->name, sizeof pIn->name, "%s", name);
    pIn->capture.pfStart = CaptureStart;
    pIn->capture.pfStop = CaptureStop;
    pIn->capture.pfReturn = CaptureReturn;
    pIn->capture.pfFetch = CaptureFetch;
    pIn->pcm = pcm;
    pIn->periodFrames = periodFrames;
    pIn->pBlock = pBlock;
    *phAudioIn = pIn;
    return 0;
}

int audioin_SetStatusCallback(AUDIOIN_H hAudioIn, AudioInStatusCallback pfStatus, void* pUserData)
{
    AudioIn* pIn = (AudioIn*)hAudioIn;
    if (pIn == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    pIn->pfStatus = pfStatus;
    pIn->pStatusUserData = pUserData;
    return 0;
}

int audioin_BorrowInterface(AUDIOIN_H hAudioIn, CaptureInterface** ppInterface, void** ppInstance)
{
    AudioIn* pIn = (AudioIn*)hAudioIn;
    if (pIn == NULL || ppInterface == NULL || ppInstance == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    *ppInterface = &pIn->capture;
    *ppInstance = pIn;
    return 0;
}

int audioin_Close(AUDIOIN_H* phAudioIn)
{
    if (phAudioIn == NULL || *phAudioIn == NULL) {
        return AUDIOIN_ERR_ARGUMENT;
    }
    AudioIn* pIn = (AudioIn*)*phAudioIn;
    *phAudioIn = NULL;
    // What the device captured after the last stop is not wanted by anyone.
    snd_pcm_drop(pIn->pcm);
    int rc = snd_pcm_close(pIn->pcm) < 0 ? AUDIOIN_ERR_CLOSE : 0;
    free(pIn->pBlock);
    free(pIn);
    return rc;
}

const char* audioin_ErrorGetString(int errorCode)
{
    switch (errorCode) {
    case 0: return "no error";
    case AUDIOIN_ERR_ARGUMENT: return "invalid argument or handle";
    case AUDIOIN_ERR_MEMORY: return "out of memory";
    case AUDIOIN_ERR_DEVICE: return "the capture device cannot be opened";
    case AUDIOIN_ERR_FORMAT: return "the capture device does not take 16-bit mono at this sample rate";
    case AUDIOIN_ERR_BUFFERING: return "the capture buffering cannot be set up";
    case AUDIOIN_ERR_START: return "the capture cannot be started";
    case AUDIOIN_ERR_NOT_STARTED: return "fetch outside a capture";
    case AUDIOIN_ERR_READ: return "reading from the capture device failed";
    case AUDIOIN_ERR_RETURN: return "the block handed back is not the one fetched";
    case AUDIOIN_ERR_CLOSE: return "closing the capture device failed";
    default: return "unknown audio input error";
    }
}
