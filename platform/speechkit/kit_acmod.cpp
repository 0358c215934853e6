// The acoustic model: reads our .dat file from its stream, finds the engine's model folder,
// dictionary and phone model it names, and starts the engine's decoder on them. The decoder
// is shared by the contexts made on this model (each adds its grammar search to it) and by
// the recognizers those contexts are added to.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <pocketsphinx.h>

#include "kit_confidence.h"
#include "kit_internal.h"

enum { MaxAcModFileBytes = 16384 };

static int IsFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static int IsFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A path as the .dat writes it: absolute as it stands, else relative to the .dat's folder
// (known only for a stream of our own reader). 0 on success.
static int Resolve(const char* written, const char* datHostPath, char* out, size_t outSize)
{
    if (written[0] == '/') {
        return (size_t)snprintf(out, outSize, "%s", written) < outSize ? 0 : 1;
    }
    if (datHostPath == NULL) {
        return 1;
    }
    const char* slash = strrchr(datHostPath, '/');
    int folderLength = slash != NULL ? (int)(slash - datHostPath) : 1;
    const char* folder = slash != NULL ? datHostPath : ".";
    return (size_t)snprintf(out, outSize, "%.*s/%s", folderLength, folder, written) < outSize ? 0 : 1;
}

// The engine's FFT size: the smallest power of two that holds one analysis window (25.6 ms).
static uint32_t FftSizeFor(uint32_t sampleRate)
{
    uint32_t window = (uint32_t)(sampleRate * 0.025625 + 0.5);
    uint32_t n = 256;
    while (n < window) {
        n *= 2;
    }
    return n;
}

static ps_decoder_t* StartDecoder(const char* modelDir, const char* dictionary, const KitAcModFile* pFile)
{
    char rate[16], fft[16], frameRate[16];
    snprintf(rate, sizeof rate, "%u", pFile->sampleRate);
    snprintf(fft, sizeof fft, "%u", FftSizeFor(pFile->sampleRate));
    snprintf(frameRate, sizeof frameRate, "%u", 1000 / pFile->frameMs);
    // Our own voice-activity detection picks the speech; the engine sees every frame it is fed.
    // Silence is made as likely as a word: the audio around the speech (steady hum and noise)
    // should go to silence, not to the confidence's garbage phones.
    cmd_ln_t* config = cmd_ln_init(NULL, ps_args(), TRUE, "-hmm", modelDir, "-dict", dictionary, "-samprate", rate,
                                   "-nfft", fft, "-frate", frameRate, "-remove_silence", "no", "-silprob", "1.0", NULL);
    if (config == NULL) {
        return NULL;
    }
    ps_decoder_t* pDecoder = ps_init(config);
    cmd_ln_free_r(config);
    return pDecoder;
}

static int CreateAcMod(KitAsr* pAsr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                       const char* datHostPath, const char* datPath, KitObject* pAcMod)
{
    KitBase* pBase = pAsr->pBase;

    uint8_t* data = NULL;
    size_t size = 0;
    int code = KitReadStream(pBase, pStreamInterface, streamInstance, MaxAcModFileBytes, &data, &size);
    if (code != KIT_OK) {
        return code;
    }
    if (pAcMod == NULL) {
        KitFree(pBase, data);
        return KitReportError(pBase, KIT_ERR_ARGUMENT, "no object place", "lh_CreateAcMod");
    }
    KitAcModFile file;
    char reason[KIT_PARSE_ERROR_SIZE];
    int bad = KitParseAcModFile(data, size, &file, reason, sizeof reason);
    KitFree(pBase, data);
    if (bad) {
        return KitReportError(pBase, KIT_ERR_FORMAT, "acoustic-model file refused", reason);
    }

    char modelDir[PATH_MAX], dictionary[PATH_MAX], phoneModel[PATH_MAX];
    const char* hostBase = datHostPath != NULL ? datPath : NULL;
    if (Resolve(file.modelDir, hostBase, modelDir, sizeof modelDir) != 0 ||
        Resolve(file.dictionary, hostBase, dictionary, sizeof dictionary) != 0 ||
        Resolve(file.phoneModel, hostBase, phoneModel, sizeof phoneModel) != 0) {
        return KitReportError(pBase, KIT_ERR_FILE, "acoustic-model file refused",
                              "a relative path needs the file's own folder, which this stream does not know");
    }
    static const char* const modelFiles[] = {"mdef", "means", "variances", "transition_matrices"};
    if (!IsFolder(modelDir)) {
        return KitReportError(pBase, KIT_ERR_FILE, "model folder missing", modelDir);
    }
    for (size_t i = 0; i < sizeof modelFiles / sizeof modelFiles[0]; i++) {
        char path[PATH_MAX + 32];
        snprintf(path, sizeof path, "%s/%s", modelDir, modelFiles[i]);
        if (!IsFile(path)) {
            return KitReportError(pBase, KIT_ERR_FILE, "model file missing", path);
        }
    }
    if (!IsFile(dictionary)) {
        return KitReportError(pBase, KIT_ERR_FILE, "dictionary missing", dictionary);
    }
    if (!IsFile(phoneModel)) {
        return KitReportError(pBase, KIT_ERR_FILE, "phone model missing", phoneModel);
    }

    KitAcMod* m = (KitAcMod*)KitNewObject(pAsr, KIT_OBJ_ACMOD, sizeof(KitAcMod));
    if (m == NULL) {
        return KitReportError(pBase, KIT_ERR_MEMORY, "out of memory", "lh_CreateAcMod");
    }
    m->pDecoder = StartDecoder(modelDir, dictionary, &file);
    if (m->pDecoder == NULL) {
        KitUnlinkObject(&m->header);
        return KitReportError(pBase, KIT_ERR_ENGINE, "engine refused the acoustic model", modelDir);
    }
    char confError[160];
    if (KitConfidenceCreate(m->pDecoder, phoneModel, &m->pConfidence, confError, sizeof confError) != 0) {
        ps_free(m->pDecoder);
        KitUnlinkObject(&m->header);
        return KitReportError(pBase, KIT_ERR_ENGINE, "engine refused the phone model", confError);
    }
    m->info.sampleRate = file.sampleRate;
    m->info.nbrFeatures = (uint32_t)cmd_ln_int_r(ps_get_config(m->pDecoder), "-ceplen");
    m->info.frameDurationMs = file.frameMs;
    *pAcMod = KitHandleOf(&m->header);
    return 0;
}

int lh_CreateAcMod(KitComponent asr, const ST_STREAM_INTERFACE* pStreamInterface, uintptr_t streamInstance,
                   uint32_t options, KitObject* pAcMod)
{
    (void)options;
    KitAsr* pAsr = KitAsrFromHandle(asr);
    if (pAsr == NULL) {
        // Not ours to report on, but the stream is still taken over.
        if (pStreamInterface != NULL && pStreamInterface->pfClose != NULL) {
            pStreamInterface->pfClose(streamInstance);
        }
        return KIT_ERR_HANDLE;
    }
    // Kept before the stream is read and closed: errors name the file, and relative paths in
    // it are taken from its folder.
    const char* datHostPath = KitStreamHostPath(pStreamInterface, streamInstance);
    char datPath[PATH_MAX];
    snprintf(datPath, sizeof datPath, "%s", datHostPath != NULL ? datHostPath : "");
    pAsr->pBase->pLoadingFile = datHostPath != NULL ? datPath : NULL;
    int code = CreateAcMod(pAsr, pStreamInterface, streamInstance, datHostPath, datPath, pAcMod);
    pAsr->pBase->pLoadingFile = NULL;
    return code;
}

int lh_AcModBorrowInfo(KitObject acMod, const KitAcModInfo** ppInfo)
{
    KitAcMod* m = (KitAcMod*)KitObjectFromHandle(acMod, KIT_OBJ_ACMOD);
    if (m == NULL) {
        return KIT_ERR_HANDLE;
    }
    if (ppInfo == NULL) {
        return KitReportError(m->header.pAsr->pBase, KIT_ERR_ARGUMENT, "no place", "lh_AcModBorrowInfo");
    }
    *ppInfo = &m->info;
    return 0;
}

int KitAcModClose(KitAcMod* m, int forced)
{
    if (m->nbrContexts > 0 && !forced) {
        return KitReportError(m->header.pAsr->pBase, KIT_ERR_STATE, "acoustic model in use",
                              "close its contexts first");
    }
    KitConfidenceFree(m->pConfidence, m->pDecoder);
    ps_free(m->pDecoder);
    KitUnlinkObject(&m->header);
    return 0;
}
