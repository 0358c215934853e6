// Test side of the speech kit: a capture table that hands out audio from a buffer (no ALSA),
// a recorder of the recognizer's events, and a whole kit set-up the way the recognizer makes it.
#ifndef KIT_FEED_H
#define KIT_FEED_H

#include <stdint.h>

#include <string>
#include <vector>

#include "speech_kit.h"

// Audio from a buffer, handed out in blocks; counts the calls of each entry.
struct BufferCapture {
    std::vector<int16_t> samples;
    size_t position = 0;
    size_t blockBytes = 882;        // what one fetch hands out (20 ms at 22050 Hz)
    int starts = 0, stops = 0, returns = 0, fetches = 0;
    int failFetchAt = -1;           // fetch number (from 0) that fails, -1: none
    enum AfterEnd { Zeros, Empty, Fail };
    AfterEnd afterEnd = Zeros;      // what fetches give once the samples are used up
    std::vector<uint8_t> block;
};

extern CaptureInterface bufferCaptureTable;

struct KitEvent {
    uint32_t flags;
    int32_t timeMs;
    uint32_t condition;             // for 0x20: what lh_FxGetAbnormCondition said
};

// What the recognizer's callbacks see, and what they answer.
struct EventLog {
    KitObject recognizer = {nullptr, 0};
    std::vector<KitEvent> events;
    int abortChecks = 0;
    int stopAfterChecks = -1;       // answer stop from this abort check on, -1: never
    const BufferCapture* pStopAtEndOf = nullptr;   // answer stop once this capture's audio is used up
    int failEvent = 0;              // event callback answers 1 for events with this bit
    std::vector<std::string> errors;
    // Misuse from inside the callback: each event also tries to close the recognizer and to
    // terminate this component, and keeps the results.
    KitComponent* pTerminateFromEvent = nullptr;
    std::vector<int> misuseResults;
    int Count(uint32_t bit) const;
};

int32_t RecordEvent(void* pUserData, uint32_t flags, int32_t timeMs);
int32_t RecordAbortCheck(void* pUserData, int32_t* pContinue);
void RecordKitError(void* pUserData, int32_t code, const char* message, const char* details);

// The kit made as the recognizer makes it: heap, base, ASR, acoustic model, recognizer and
// context from instrument paths (mapped under INSTRUMENT_ROOT).
struct KitSession {
    uintptr_t heap = 0;
    PH_HEAP_INTERFACE heapInterface{};
    KitComponent base = {nullptr, 0}, asr = {nullptr, 0};
    KitObject acMod = {nullptr, 0}, context = {nullptr, 0}, recognizer = {nullptr, 0};
    EventLog log;
    int Open(const char* modelPath, const char* contextPath);     // 0 on success
    void Close();
    ~KitSession() { Close(); }
};

// What a result object holds, read through the lh_ calls.
struct ReadResult {
    uint32_t nbrHyps = 0;
    uint32_t conf = 0;
    uint32_t commandId = 0xFFFFFFFFu;
    std::string words;
    std::vector<uint32_t> wordConfs;
    uint32_t beginMs = 0, endMs = 0;    // the best hypothesis's span in the capture
    uint32_t confCount = 0;
    std::vector<uint32_t> allIds;   // command id of every hypothesis
    std::vector<std::string> allWords;   // words of every hypothesis
};
int ReadLastResult(KitObject recognizer, ReadResult* pOut);

// Speech from flite at 22050 Hz, cached in the build folder; empty when synthesis fails.
std::vector<int16_t> Speak(const std::string& text, const std::string& voice = "slt");
// A raw 16 kHz file of pocketsphinx-testdata resampled to 22050 Hz.
std::vector<int16_t> TestDataAt22050(const std::string& name);
std::vector<int16_t> Silence(int ms, int16_t level = 0);
void Append(std::vector<int16_t>* pTo, const std::vector<int16_t>& more);

// The instrument root for tests: the shipped tree of the source folder.
const char* ShippedInstrument();

#endif
