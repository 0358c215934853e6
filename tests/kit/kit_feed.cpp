// Test side of the speech kit: buffer capture, event recorder, kit set-up, synthesized speech.
#include "kit_feed.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "kit_heap.h"
#include "kit_stream.h"

// ---- Buffer capture

static int32_t CaptureStart(void* pInstance)
{
    // Start, stop and return only count their calls, so a test can compare how often the kit used
    // each entry.
    static_cast<BufferCapture*>(pInstance)->starts++;
    return 0;
}

static int32_t CaptureStop(void* pInstance)
{
    static_cast<BufferCapture*>(pInstance)->stops++;
    return 0;
}

static int32_t CaptureReturn(void* pInstance, void* pData)
{
    (void)pData;
    static_cast<BufferCapture*>(pInstance)->returns++;
    return 0;
}

static int32_t CaptureFetch(void* pInstance, void** ppData, uint32_t* pBytes)
{
    BufferCapture* c = static_cast<BufferCapture*>(pInstance);
    // Numbered before the failure check, so failFetchAt 2 fails only the third fetch and later
    // fetches go on normally.
    int number = c->fetches++;
    if (number == c->failFetchAt) {
        return 5;
    }
    size_t bytesLeft = (c->samples.size() - c->position) * 2;
    // Once the samples are used up, Fail mode answers an error on every fetch and Empty mode a
    // success with no data.
    if (bytesLeft == 0 && c->afterEnd == BufferCapture::Fail) {
        return 7;
    }
    if (bytesLeft == 0 && c->afterEnd == BufferCapture::Empty) {
        *ppData = nullptr;
        *pBytes = 0;
        return 0;
    }
    // Refilled with zeros each time, so the tail of a short last block is silence.
    c->block.assign(c->blockBytes, 0);
    // With 300 samples left (600 bytes) and 882-byte blocks, 600 bytes are copied and the position
    // moves by 300; Zeros mode still reports 882 bytes and the other modes report 600. Once the
    // samples are used up, Zeros mode hands out whole blocks of zeros on every fetch.
    size_t take = bytesLeft < c->blockBytes ? bytesLeft : c->blockBytes;
    memcpy(c->block.data(), reinterpret_cast<const uint8_t*>(c->samples.data()) + c->position * 2, take);
    c->position += take / 2;
    *ppData = c->block.data();
    *pBytes = static_cast<uint32_t>(c->afterEnd == BufferCapture::Zeros ? c->blockBytes : take);
    return 0;
}

CaptureInterface bufferCaptureTable = {CaptureStart, CaptureStop, CaptureReturn, CaptureFetch};

// ---- Events

int EventLog::Count(uint32_t bit) const
{
    int n = 0;
    for (const KitEvent& e : events) {
        n += (e.flags & bit) != 0;
    }
    return n;
}

int32_t RecordEvent(void* pUserData, uint32_t flags, int32_t timeMs)
{
    EventLog* log = static_cast<EventLog*>(pUserData);
    // condition stays 0 except for abnormal-condition events, which ask the recognizer during the
    // callback.
    KitEvent e = {flags, timeMs, 0};
    if (flags & LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND) {
        lh_FxGetAbnormCondition(log->recognizer, &e.condition);
    }
    log->events.push_back(e);
    // The misuse calls work on copies, so the session's own handles are left as they were; their
    // results are kept in order, two per event.
    if (log->pTerminateFromEvent != nullptr) {
        KitObject recognizer = log->recognizer;
        KitComponent asr = *log->pTerminateFromEvent;
        log->misuseResults.push_back(lh_ObjClose(&recognizer));
        log->misuseResults.push_back(lh_ComponentTerminate(&asr));
    }
    // The answer is nonzero when the flags share a bit with failEvent; with failEvent 0, every
    // event answers 0.
    return (flags & static_cast<uint32_t>(log->failEvent)) ? 1 : 0;
}

int32_t RecordAbortCheck(void* pUserData, int32_t* pContinue)
{
    EventLog* log = static_cast<EventLog*>(pUserData);
    log->abortChecks++;
    // Stop once the watched capture is used up, or once abortChecks exceeds stopAfterChecks: with
    // 2, the first two checks continue and the third stops, and with -1 the count never stops it.
    int usedUp = log->pStopAtEndOf != nullptr && log->pStopAtEndOf->position >= log->pStopAtEndOf->samples.size();
    *pContinue = (usedUp || (log->stopAfterChecks >= 0 && log->abortChecks > log->stopAfterChecks)) ? 0 : 1;
    return 0;
}

void RecordKitError(void* pUserData, int32_t code, const char* message, const char* details)
{
    EventLog* log = static_cast<EventLog*>(pUserData);
    // Null texts are written as "<null>", giving lines like "code message: details".
    log->errors.push_back(std::to_string(code) + " " + (message ? message : "<null>") + ": " +
                          (details ? details : "<null>"));
}

// ---- Session

int KitSession::Open(const char* modelPath, const char* contextPath)
{
    // Every handle is nulled first, so Close, which the destructor always calls, meets no stale
    // handle after a failed Open.
    base = lh_GetNullComponent();
    asr = lh_GetNullComponent();
    acMod = context = recognizer = lh_GetNullObj();
    // Each failing step returns its own number, 1 to 10, which kit-decode prints.
    if (ph_CreateWin32PrivateHeap(&heapInterface, &heap) != 0) return 1;
    ST_STREAM_INTERFACE stream;
    uintptr_t streamInstance = 0;
    if (st_CreateStreamReaderFromFile(modelPath, &stream, &streamInstance) != 0) return 2;
    if (lh_InitBase(&heapInterface, heap, RecordKitError, &log, &base) != 0) {
        // The model stream is closed here only while no kit object has been given it; from step 5
        // on, this function does not close it again.
        stream.pfClose(streamInstance);
        return 3;
    }
    if (lh_InitAsr(base, &heapInterface, heap, &asr) != 0) {
        stream.pfClose(streamInstance);
        return 4;
    }
    if (lh_CreateAcMod(asr, &stream, streamInstance, 0, &acMod) != 0) return 5;
    KitObject audioType = lh_GetNullObj();
    if (lh_CreateAudioTypeSamples(asr, 22050, &audioType) != 0) return 6;
    RecognizerCallbacks callbacks = {RecordEvent, RecordAbortCheck};
    if (lh_CreateSingleThreadRec(asr, &callbacks, &log, 3000, audioType, &recognizer) != 0) return 7;
    lh_ObjClose(&audioType);
    // Set only now that the recognizer exists; RecordEvent reads it for abnormal-condition
    // queries.
    log.recognizer = recognizer;
    // The same interface record is reused for the context file with a fresh instance.
    streamInstance = 0;
    if (st_CreateStreamReaderFromFile(contextPath, &stream, &streamInstance) != 0) return 8;
    if (lh_CreateCtx(asr, &stream, streamInstance, 0, acMod, &context) != 0) return 9;
    if (lh_RecAddCtx(recognizer, context) != 0) return 10;
    return 0;
}

void KitSession::Close()
{
    // Terminating the components releases every object, as on the recognizer's failure path.
    lh_ComponentTerminate(&asr);
    lh_ComponentTerminate(&base);
    if (heap != 0) ph_CloseWin32PrivateHeap(&heap);
}

int ReadLastResult(KitObject recognizer, ReadResult* pOut)
{
    KitObject result = lh_GetNullObj();
    if (lh_RecCreateResult(recognizer, &result) != 0) return 1;
    int failed = lh_NBestResultGetNbrHypotheses(result, &pOut->nbrHyps) != 0;
    if (!failed && pOut->nbrHyps > 0) {
        const uint32_t* confs = nullptr;
        const uint32_t* ids = nullptr;
        uint32_t nConfs = 0, nIds = 0;
        KitHypothesis* hyp = nullptr;
        // The command id is the second user id, so a hypothesis with fewer than two ids counts as
        // a failure.
        failed = lh_NBestResultBorrowConfLevels(result, &confs, &nConfs) != 0 ||
                 lh_NBestResultBorrowTerminalUserIDs(result, 0, &ids, &nIds) != 0 || nIds < 2 ||
                 lh_NBestResultFetchHypothesis(result, 0, &hyp) != 0;
        if (!failed) {
            pOut->conf = confs[0];
            pOut->confCount = nConfs;
            pOut->commandId = ids[1];
            pOut->beginMs = hyp->beginTimeMs;
            pOut->endMs = hyp->endTimeMs;
            // Hypothesis 0 reuses hyp, and every other one is fetched and returned inside the
            // loop. The first failure ends the loop, so allIds and allWords can be shorter than
            // nbrHyps.
            for (uint32_t h = 0; h < pOut->nbrHyps && !failed; h++) {
                failed = lh_NBestResultBorrowTerminalUserIDs(result, h, &ids, &nIds) != 0 || nIds < 2;
                if (!failed) pOut->allIds.push_back(ids[1]);
                KitHypothesis* other = hyp;
                if (!failed && h > 0) failed = lh_NBestResultFetchHypothesis(result, h, &other) != 0;
                if (!failed) {
                    std::string words;
                    for (uint32_t i = 0; i < other->nbrWords; i++) words += (i ? " " : "") + std::string(other->pWords[i].text);
                    pOut->allWords.push_back(words);
                    if (h > 0) failed = lh_NBestResultReturnHypothesis(result, other) != 0;
                }
            }
            for (uint32_t i = 0; i < hyp->nbrWords; i++) {
                pOut->words += (i ? " " : "") + std::string(hyp->pWords[i].text);
                pOut->wordConfs.push_back(hyp->pWords[i].conf);
            }
            // The best hypothesis is returned only after its words and confidences were read.
            if (lh_NBestResultReturnHypothesis(result, hyp) != 0) failed = 1;
        }
    }
    // The result is closed on every path; with no hypotheses the call succeeds and commandId keeps
    // 0xFFFFFFFF.
    if (lh_ObjClose(&result) != 0) failed = 1;
    return failed;
}

// ---- Audio

static std::vector<int16_t> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

static std::string CacheName(const std::string& text)
{
    std::string name;
    // "select channel 1" becomes "select_channel_1"; texts that differ only in such characters
    // share a cache file.
    for (char ch : text) name += (isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return name;
}

// Made once per text and voice; concurrent tests write under their own names and rename. sox
// resamples without dither (-D): its dither is random, and every making must hear the same bytes.
std::vector<int16_t> Speak(const std::string& text, const std::string& voice)
{
    std::string dir = KIT_TEST_CACHE;
    mkdir(dir.c_str(), 0755);
    std::string raw = dir + "/" + voice + "_" + CacheName(text) + ".raw";
    struct stat st;
    if (stat(raw.c_str(), &st) != 0) {
        // Written under a name holding this process's id and renamed only when complete, so a
        // reader sees no half-made file.
        std::string tmp = raw + "." + std::to_string(getpid());
        std::string cmd = "flite -voice " + voice + " -t '" + text + "' -o " + tmp + ".wav && sox -D " + tmp +
                          ".wav -r 22050 -c 1 -b 16 -e signed -t raw " + tmp + " 2>/dev/null && mv " + tmp + " " +
                          raw + "; rm -f " + tmp + ".wav";
        // The shell's status is that of the final rm, so a failed synthesis shows as a missing
        // cache file, which ReadRaw reads as empty.
        if (system(cmd.c_str()) != 0) return {};
    }
    return ReadRaw(raw);
}

// Resampled without dither, like the speech above: the same bytes on every making.
std::vector<int16_t> TestDataAt22050(const std::string& name)
{
    std::string dir = KIT_TEST_CACHE;
    mkdir(dir.c_str(), 0755);
    std::string raw = dir + "/testdata_" + CacheName(name) + ".raw";
    struct stat st;
    if (stat(raw.c_str(), &st) != 0) {
        std::string tmp = raw + "." + std::to_string(getpid());
        // The source is read as raw 16 kHz mono signed 16-bit samples.
        std::string cmd = "sox -D -r 16000 -c 1 -b 16 -e signed -t raw /usr/share/pocketsphinx/test/data/" + name +
                          " -r 22050 -t raw " + tmp + " 2>/dev/null && mv " + tmp + " " + raw;
        if (system(cmd.c_str()) != 0) return {};
    }
    return ReadRaw(raw);
}

std::vector<int16_t> Silence(int ms, int16_t level)
{
    // 1000 ms gives 22050 samples and 20 ms gives 441; widening before the multiply keeps a large
    // ms from overflowing int.
    std::vector<int16_t> s(static_cast<size_t>(ms) * 22050 / 1000, level);
    return s;
}

void Append(std::vector<int16_t>* pTo, const std::vector<int16_t>& more)
{
    pTo->insert(pTo->end(), more.begin(), more.end());
}

const char* ShippedInstrument()
{
    return KIT_SOURCE_DIR "/instrument";
}
