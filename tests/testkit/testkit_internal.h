// Shared state of the programmable test kit: the call record, the scripted failures, the kit's
// objects and the queued scripts. Only the test kit's own files include this.
#ifndef TESTKIT_INTERNAL_H
#define TESTKIT_INTERNAL_H

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit.h"

// Marks a handle as one of ours; the pointer is still looked up before it is used.
#define TESTKIT_HANDLE_KIND 0x54B1u

struct TkHypothesis {
    KitHypothesis hypothesis;
    std::unique_ptr<KitHypothesisWord[]> words;
};

struct TkObject {
    std::string label;
    bool open = true;
    // Result objects: their script and the lists they lend, exactly sized so that a read past
    // the end is caught by the address sanitizer; freed when the result is closed.
    TestKitResult script;
    std::unique_ptr<uint32_t[]> confLevels;
    std::unique_ptr<uint32_t[]> userIds;
};

struct TkState {
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::map<std::string, std::map<int, int>> failures;   // name -> nth call -> code

    std::deque<std::unique_ptr<TkObject>> objects;
    std::map<KitHypothesis*, std::unique_ptr<TkHypothesis>> hypotheses;
    int resultSerial = 0;
    int streamSerial = 0;

    KitAcModInfo acModInfo = {22050, 13, 10};
    uint32_t condition = 0;
    std::deque<TestKitResult> results;

    RecognizerCallbacks callbacks = {nullptr, nullptr};
    void* callbackUserData = nullptr;
    KitErrorCallback errorCallback = nullptr;
    void* errorUserData = nullptr;
    std::deque<TestKitProcessCall> processCalls;
    std::vector<int32_t> eventResults;
    std::vector<int32_t> abortAnswers;
    std::vector<int32_t> captureResults;

    // Audio input
    bool audioOpen = false;
    std::vector<uint8_t> pendingBlock;          // what the next fetch hands out
    std::unique_ptr<uint8_t[]> fetchedBlock;    // what the last fetch handed out, exactly sized
};

TkState& Tk();

// Records one call and counts it; returns the scripted failure code of this call, or 0.
int TkEnter(const char* name, const std::string& args);
std::string TkArgs(std::initializer_list<std::string> args);
std::string TkNumber(long long value);

TkObject* TkNew(const std::string& label);
// Our object behind a handle, or null when the handle is null or not one of ours.
TkObject* TkFind(const void* pHandle, uintptr_t kind);
std::string TkLabel(const void* pHandle, uintptr_t kind);
KitObject TkObjectHandle(TkObject* pObject);
KitComponent TkComponentHandle(TkObject* pObject);

void TkResetCapture();

#endif
