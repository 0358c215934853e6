// The test kit's bookkeeping: the call record, scripted failures, the kit's objects and the
// queues of scripted results and processing calls.
#include <stdio.h>

#include "testkit_internal.h"

TkState& Tk()
{
    // Made on first use and shared by all the kit's files for the whole run.
    static TkState state;
    return state;
}

void TestKitReset()
{
    TkState& s = Tk();
    s.calls.clear();
    s.counts.clear();
    s.failures.clear();
    // Frees every object with the lists its results lent, and every hypothesis not yet handed
    // back.
    s.objects.clear();
    s.hypotheses.clear();
    s.resultSerial = 0;
    s.streamSerial = 0;
    s.acModInfo = KitAcModInfo{22050, 13, 10};
    s.condition = 0;
    s.results.clear();
    s.callbacks = RecognizerCallbacks{nullptr, nullptr};
    s.callbackUserData = nullptr;
    s.errorCallback = nullptr;
    s.errorUserData = nullptr;
    s.processCalls.clear();
    s.eventResults.clear();
    s.abortAnswers.clear();
    s.captureResults.clear();
    s.audioOpen = false;
    s.pendingBlock.clear();
    s.fetchedBlock.reset();
    // Puts back the kit's own capture entries.
    TkResetCapture();
}

int TkEnter(const char* name, const std::string& args)
{
    TkState& s = Tk();
    s.calls.push_back(std::string(name) + "(" + args + ")");
    // Every call is counted, failing ones too, so TestKitFailOn("lh_InitAsr", 2) fails the second
    // attempt and a third attempt succeeds.
    int nth = ++s.counts[name];
    auto it = s.failures.find(name);
    if (it == s.failures.end()) {
        return 0;
    }
    auto code = it->second.find(nth);
    // A name with failures scripted only for other call numbers returns 0.
    return code == it->second.end() ? 0 : code->second;
}

std::string TkArgs(std::initializer_list<std::string> args)
{
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) {
            text += ",";
        }
        text += arg;
    }
    return text;
}

std::string TkNumber(long long value)
{
    return std::to_string(value);
}

std::vector<std::string> TestKitCalls()
{
    return Tk().calls;
}

std::vector<std::string> TestKitCallsOf(std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const std::string& call : Tk().calls) {
        // The name is the text before the first "(", so "lh_ObjClose(rec)" matches "lh_ObjClose".
        std::string name = call.substr(0, call.find('('));
        for (const char* wanted : names) {
            if (name == wanted) {
                out.push_back(call);
                break;
            }
        }
    }
    return out;
}

int TestKitCount(const char* name)
{
    auto it = Tk().counts.find(name);
    return it == Tk().counts.end() ? 0 : it->second;
}

void TestKitFailOn(const char* name, int nth, int code)
{
    // Scripting the same name and number again replaces the code; a code of 0 makes that call
    // succeed.
    Tk().failures[name][nth] = code;
}

TkObject* TkNew(const std::string& label)
{
    Tk().objects.push_back(std::make_unique<TkObject>());
    TkObject* pObject = Tk().objects.back().get();
    pObject->label = label;
    return pObject;
}

TkObject* TkFind(const void* pHandle, uintptr_t kind)
{
    // A handle without the kit's kind is never searched for, even if its pointer matches an
    // object.
    if (pHandle == nullptr || kind != TESTKIT_HANDLE_KIND) {
        return nullptr;
    }
    // Closed objects stay in the list, so they are still found and named.
    for (auto& object : Tk().objects) {
        if (object.get() == pHandle) {
            return object.get();
        }
    }
    return nullptr;
}

std::string TkLabel(const void* pHandle, uintptr_t kind)
{
    if (pHandle == nullptr) {
        return "null";
    }
    TkObject* pObject = TkFind(pHandle, kind);
    return pObject != nullptr ? pObject->label : "foreign";
}

KitObject TkObjectHandle(TkObject* pObject)
{
    return KitObject{pObject, TESTKIT_HANDLE_KIND};
}

KitComponent TkComponentHandle(TkObject* pObject)
{
    return KitComponent{pObject, TESTKIT_HANDLE_KIND};
}

KitObject TestKitMakeObject(const char* label)
{
    return TkObjectHandle(TkNew(label));
}

int TestKitOpenCount()
{
    int open = 0;
    // Closed objects are kept but not counted.
    for (auto& object : Tk().objects) {
        open += object->open ? 1 : 0;
    }
    return open;
}

void TestKitSetFrameDurationMs(uint32_t ms)
{
    Tk().acModInfo.frameDurationMs = ms;
}

void TestKitSetAbnormCondition(uint32_t condition)
{
    Tk().condition = condition;
}

TestKitResult TestKitCommand(uint16_t id, uint32_t conf, std::vector<uint32_t> wordConfs)
{
    TestKitResult result;
    // TestKitCommand(3, 6500) gives confidence list {6500, 1200}, user ids {9, 3} and two words of
    // 8000 unless others are given.
    result.confLevels = {conf, 1200};
    result.nbrHypotheses = 1;
    result.wordConfs = wordConfs;
    result.userIds = {9, id};
    return result;
}

void TestKitQueueResult(const TestKitResult& result)
{
    Tk().results.push_back(result);
}

int TestKitOutstandingHypotheses()
{
    return (int)Tk().hypotheses.size();
}

TestKitStep TkEvent(uint32_t flags, int32_t timeMs)
{
    // The audio list stays empty for every step but a fetch.
    return TestKitStep{TkStepEvent, flags, timeMs, {}};
}

TestKitStep TkStart()
{
    return TestKitStep{TkStepStart, 0, 0, {}};
}

TestKitStep TkFetch(std::vector<uint8_t> audio)
{
    return TestKitStep{TkStepFetch, 0, 0, std::move(audio)};
}

TestKitStep TkStop()
{
    return TestKitStep{TkStepStop, 0, 0, {}};
}

TestKitStep TkAbortCheck()
{
    return TestKitStep{TkStepAbortCheck, 0, 0, {}};
}

void TestKitQueueProcess(const TestKitProcessCall& call)
{
    // Queued calls are replayed oldest first, one per lh_SingleThreadRecProcess.
    Tk().processCalls.push_back(call);
}

std::vector<int32_t> TestKitEventResults()
{
    // A copy, so later replays do not change what a test already holds.
    return Tk().eventResults;
}

std::vector<int32_t> TestKitAbortAnswers()
{
    return Tk().abortAnswers;
}

std::vector<int32_t> TestKitCaptureResults()
{
    return Tk().captureResults;
}

RecognizerCallbacks TestKitCallbacks()
{
    return Tk().callbacks;
}

void* TestKitCallbackUserData()
{
    return Tk().callbackUserData;
}

KitErrorCallback TestKitErrorCallback()
{
    return Tk().errorCallback;
}

void* TestKitErrorUserData()
{
    return Tk().errorUserData;
}
