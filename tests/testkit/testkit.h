// The programmable speech kit for tests: exports every lh_, ph_, st_ and audioin_ operation and
// is linked in place of our kit on Linux. Tests script recognition results, failures and what a
// processing call does, and read back every call that was made, with its arguments.
#ifndef TESTKIT_H
#define TESTKIT_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "kit_audioin.h"
#include "kit_heap.h"
#include "kit_stream.h"
#include "speech_kit.h"

// Everything back to the start: no calls, no failures, no scripts, no objects, the capture
// table as the kit lends it. Frees what earlier scripts made.
void TestKitReset();

// ---- Recorded calls, each as "name(arg,arg,...)" ----
// Objects and components appear by label ("base", "asr", "acmod", "audiotype", "rec", "ctx",
// "result1", ...; "null" for the null value), streams as "stream1", "stream2", the audio input as
// "audioin", parameter identifiers in hexadecimal (0x2B7CEBF1), other numbers in decimal.
// The capture table's entries record as "capture_start", "capture_stop", "capture_fetch".
std::vector<std::string> TestKitCalls();
// Only the calls of the named operations, in order.
std::vector<std::string> TestKitCallsOf(std::initializer_list<const char*> names);
int TestKitCount(const char* name);

// ---- Failures ----
// The nth call (from 1) of the named operation returns code and changes nothing, except that a
// failing capture_fetch still fills its places with the block it would have handed out.
void TestKitFailOn(const char* name, int nth, int code = 7);

// ---- Objects ----
// A live object of the kit's own with the given label, e.g. a log object for OnKitError.
KitObject TestKitMakeObject(const char* label);
// Number of objects and components made and not yet closed or terminated.
int TestKitOpenCount();

// ---- Acoustic model and conditions ----
void TestKitSetFrameDurationMs(uint32_t ms);          // 10 unless set
void TestKitSetAbnormCondition(uint32_t condition);   // what lh_FxGetAbnormCondition reports

// ---- Results: each lh_RecCreateResult takes the next queued one ----
struct TestKitResult {
    std::vector<uint32_t> confLevels;    // borrowed list, exactly this long
    uint32_t nbrHypotheses = 1;
    std::vector<uint32_t> wordConfs;     // the best hypothesis's words
    std::vector<uint32_t> userIds;       // borrowed list, exactly this long
    int64_t hypothesisConf = -1;         // the best hypothesis's own confidence; -1: the first level
    int64_t confCount = -1;              // count handed out with the list; -1: its length
    int64_t userIdCount = -1;
};
// A recognition of one command: user ids {9, id}, confidence list {conf, 1200}, two words.
TestKitResult TestKitCommand(uint16_t id, uint32_t conf, std::vector<uint32_t> wordConfs = {8000, 8000});
void TestKitQueueResult(const TestKitResult& result);
// Hypotheses fetched and not handed back so far.
int TestKitOutstandingHypotheses();

// ---- Processing: each lh_SingleThreadRecProcess replays the next queued call ----
enum TestKitStepKind { TkStepEvent, TkStepStart, TkStepFetch, TkStepStop, TkStepAbortCheck };
struct TestKitStep {
    TestKitStepKind kind;
    uint32_t flags;                // event bits (TkStepEvent)
    int32_t timeMs;
    std::vector<uint8_t> audio;    // the block the fetch entry hands out (TkStepFetch)
};
TestKitStep TkEvent(uint32_t flags, int32_t timeMs = 0);
TestKitStep TkStart();
TestKitStep TkFetch(std::vector<uint8_t> audio);
TestKitStep TkStop();
TestKitStep TkAbortCheck();   // the processing call returns 0 at once when the answer is stop

struct TestKitProcessCall {
    std::vector<TestKitStep> steps;   // run in order through the recognizer's callbacks and
                                      // the capture table handed to the call
    int result = 0;                   // what the call returns after its steps
};
void TestKitQueueProcess(const TestKitProcessCall& call);
// Returned by a processing call when nothing more is queued (so a loop cannot run forever).
enum { TESTKIT_SCRIPT_END = 99 };

// What the replay saw: the event callback's results, the abort callback's answers (the value
// written into the continue flag), the capture entries' results, in order.
std::vector<int32_t> TestKitEventResults();
std::vector<int32_t> TestKitAbortAnswers();
std::vector<int32_t> TestKitCaptureResults();

// What the kit was handed.
RecognizerCallbacks TestKitCallbacks();
void* TestKitCallbackUserData();
KitErrorCallback TestKitErrorCallback();   // as lh_InitBase got them
void* TestKitErrorUserData();
CaptureInterface* TestKitCaptureTable();   // the table audioin_BorrowInterface lends
void* TestKitCaptureInstance();

#endif
