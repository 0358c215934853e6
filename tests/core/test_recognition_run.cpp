// The recognition run on the test kit: the order and arguments of the set-up, configuration
// and tear-down calls, the failure path after each failing step, and the kit error callback.
#include <stddef.h>
#include <string.h>

#include "audio_loop.h"
#include "core_fixture.h"
#include "recognition_run.h"
#include "recognizer_events.h"
#include "results.h"

namespace {

const char* const kModel = "\\System\\models\\model.dat";
const char* const kContext = "\\System\\Context\\Context.fcf";

// Every recorded call except the null-value getters.
std::vector<std::string> Significant()
{
    std::vector<std::string> out;
    for (const std::string& call : TestKitCalls()) {
        if (call.rfind("lh_GetNull", 0) != 0) {
            out.push_back(call);
        }
    }
    return out;
}

// The calls from the first one that starts with `from` to the end.
std::vector<std::string> CallsFrom(const std::string& from)
{
    std::vector<std::string> calls = Significant();
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].rfind(from, 0) == 0) {
            return std::vector<std::string>(calls.begin() + i, calls.end());
        }
    }
    return {};
}

const std::vector<std::string> kFailurePath = {
    "lh_ComponentTerminate(asr)", "lh_ComponentTerminate(base)", "ph_CloseWin32PrivateHeap(heap)"};

class RecognitionRunTest : public CoreTest {};

TEST_F(RecognitionRunTest, NormalRunMakesConfiguresRunsAndReleases)
{
    PostStop();
    // The event callback reaches the run's recognizer (through the user data it was given),
    // the second tick reads the stop, and the abort check then tells the kit to stop.
    TestKitQueueProcess({{TkEvent(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND), TkEvent(LH_AUDIOCHAIN_EVENT_FX_TIMER),
                          TkEvent(LH_AUDIOCHAIN_EVENT_FX_TIMER), TkAbortCheck()}, 0});

    EXPECT_EQ(0, RunRecognition(kModel, kContext));

    const std::vector<std::string> expected = {
        "ph_CreateWin32PrivateHeap()",
        std::string("st_CreateStreamReaderFromFile(") + kModel + ",0)",
        "lh_InitBase(heap,20137,callback)",
        "lh_InitAsr(base,heap,20137)",
        "lh_CreateAcMod(asr,stream1,0)",
        "lh_AcModBorrowInfo(acmod)",
        "lh_CreateAudioTypeSamples(asr,22050)",
        "lh_CreateSingleThreadRec(asr,3000,audiotype)",
        "lh_ObjClose(audiotype)",
        std::string("st_CreateStreamReaderFromFile(") + kContext + ",0)",
        "lh_CreateCtx(asr,stream2,0,acmod)",
        "lh_RecAddCtx(rec,ctx)",
        "lh_ConfigSetParam(rec,0x2B7CEBF1,1)",
        "lh_ConfigSetParam(rec,0x2AB8D7DE,0)",
        "lh_ConfigSetParam(rec,0x2B7D5131,300)",
        "lh_ConfigSetParam(rec,0x2B7D5004,10000)",
        "lh_ConfigSetParam(rec,0x32D9B8FB,0)",
        "lh_ConfigSetParam(rec,0x2B7D531F,250)",
        "audioin_OpenEx(1,22050,50,440)",
        "audioin_SetStatusCallback(audioin,callback,null)",
        "audioin_BorrowInterface(audioin)",
        "lh_SingleThreadRecProcess(rec,table,inst)",
        "lh_FxGetAbnormCondition(rec)",
        "audioin_Close(audioin)",
        "lh_RecRemoveCtx(rec,ctx)",
        "lh_ObjClose(ctx)",
        "lh_ObjClose(rec)",
        "lh_ObjClose(acmod)",
        "lh_ObjClose(null)",
        "lh_ObjClose(null)",
        "lh_ObjClose(null)",
        "lh_ComponentTerminate(asr)",
        "lh_ComponentTerminate(base)",
        "ph_CloseWin32PrivateHeap(heap)",
    };
    EXPECT_EQ(expected, Significant());
    EXPECT_EQ(0, TestKitOpenCount());
    EXPECT_EQ(std::vector<int32_t>{0}, TestKitAbortAnswers());
    EXPECT_EQ(reinterpret_cast<void*>(OnRecognizerEvent), reinterpret_cast<void*>(TestKitCallbacks().pfEvent));
    EXPECT_EQ(reinterpret_cast<void*>(OnAbortCheck), reinterpret_cast<void*>(TestKitCallbacks().pfAbort));
    // The error callback's user data is the log object's place in the same run record.
    EXPECT_EQ(reinterpret_cast<void*>(OnKitError), reinterpret_cast<void*>(TestKitErrorCallback()));
    ASSERT_NE(nullptr, TestKitCallbackUserData());
    EXPECT_EQ(static_cast<void*>(static_cast<char*>(TestKitCallbackUserData()) + offsetof(RecognizerRun, logObject)),
              TestKitErrorUserData());
}

TEST_F(RecognitionRunTest, FrameLengthComesFromTheModelsFrameDuration)
{
    const struct {
        uint32_t durationMs;
        const char* open;
    } rows[] = {
        {10, "audioin_OpenEx(1,22050,50,440)"},   // 220 samples a frame, 220.5 truncated
        {16, "audioin_OpenEx(1,22050,50,704)"},
        {20, "audioin_OpenEx(1,22050,50,882)"},
        // The product is taken modulo 2^32: 200000 * 22050 = 4410000000 leaves 115032704, so
        // 115032 samples a frame, not the 4410000 of wider arithmetic.
        {200000, "audioin_OpenEx(1,22050,50,230064)"},
        // 0xFFFFFFFF * 22050 leaves 2^32 - 22050 = 4294945246: 4294945 samples a frame.
        {0xFFFFFFFFu, "audioin_OpenEx(1,22050,50,8589890)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.durationMs);
        TestKitReset();
        TestKitSetFrameDurationMs(row.durationMs);
        listeningState.stopRequested = 1;
        EXPECT_EQ(0, RunRecognition(kModel, kContext));
        EXPECT_EQ(std::vector<std::string>{row.open}, TestKitCallsOf({"audioin_OpenEx"}));
    }
}

// Each failing step ends the run with 1 through the failure path: the ASR component is
// terminated before the base, the heap closed last, and objects are not closed one by one.
TEST_F(RecognitionRunTest, EachFailureTakesTheFailurePath)
{
    struct Row {
        const char* name;
        const char* operation;
        int nth;
        const char* failedCall;   // the failing call as recorded
        std::vector<std::string> after;
    };
    const std::vector<std::string> nullComponents = {"lh_ComponentTerminate(null)", "lh_ComponentTerminate(null)"};
    const Row rows[] = {
        {"heap", "ph_CreateWin32PrivateHeap", 1, "ph_CreateWin32PrivateHeap", nullComponents},
        {"model stream", "st_CreateStreamReaderFromFile", 1, "st_CreateStreamReaderFromFile",
         {"lh_ComponentTerminate(null)", "lh_ComponentTerminate(null)", "ph_CloseWin32PrivateHeap(heap)"}},
        {"base", "lh_InitBase", 1, "lh_InitBase",
         {"lh_ComponentTerminate(null)", "lh_ComponentTerminate(null)", "ph_CloseWin32PrivateHeap(heap)"}},
        {"asr", "lh_InitAsr", 1, "lh_InitAsr",
         {"lh_ComponentTerminate(null)", "lh_ComponentTerminate(base)", "ph_CloseWin32PrivateHeap(heap)"}},
        {"acoustic model", "lh_CreateAcMod", 1, "lh_CreateAcMod", kFailurePath},
        {"model information", "lh_AcModBorrowInfo", 1, "lh_AcModBorrowInfo", kFailurePath},
        {"audio type", "lh_CreateAudioTypeSamples", 1, "lh_CreateAudioTypeSamples", kFailurePath},
        {"recognizer (audio type left open)", "lh_CreateSingleThreadRec", 1, "lh_CreateSingleThreadRec", kFailurePath},
        {"closing the audio type", "lh_ObjClose", 1, "lh_ObjClose(audiotype)", kFailurePath},
        {"context stream", "st_CreateStreamReaderFromFile", 2, "st_CreateStreamReaderFromFile(\\System\\Context", kFailurePath},
        {"context", "lh_CreateCtx", 1, "lh_CreateCtx", kFailurePath},
        {"adding the context", "lh_RecAddCtx", 1, "lh_RecAddCtx", kFailurePath},
        {"third parameter", "lh_ConfigSetParam", 3, "lh_ConfigSetParam(rec,0x2B7D5131,300)", kFailurePath},
        {"opening the audio input", "audioin_OpenEx", 2, "audioin_OpenEx(-1",
         {"audioin_ErrorGetString(7)", kFailurePath[0], kFailurePath[1], kFailurePath[2]}},
        {"removing the context", "lh_RecRemoveCtx", 1, "lh_RecRemoveCtx", kFailurePath},
        {"closing the context", "lh_ObjClose", 2, "lh_ObjClose(ctx)", kFailurePath},
        {"closing the recognizer in the tear-down", "lh_ObjClose", 3, "lh_ObjClose(rec)", kFailurePath},
        {"terminating the base in the tear-down", "lh_ComponentTerminate", 2, "lh_ComponentTerminate(base)",
         {"lh_ComponentTerminate(null)", "lh_ComponentTerminate(base)", "ph_CloseWin32PrivateHeap(heap)"}},
        {"closing the heap in the tear-down", "ph_CloseWin32PrivateHeap", 1, "ph_CloseWin32PrivateHeap",
         {"lh_ComponentTerminate(null)", "lh_ComponentTerminate(null)", "ph_CloseWin32PrivateHeap(heap)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestKitReset();
        listeningState.stopRequested = 1;   // the audio loop closes at once
        TestKitFailOn(row.operation, row.nth);
        if (std::string(row.operation) == "audioin_OpenEx") {
            TestKitFailOn(row.operation, 1);
        }

        EXPECT_EQ(1, RunRecognition(kModel, kContext));

        std::vector<std::string> tail = CallsFrom(row.failedCall);
        ASSERT_FALSE(tail.empty());
        EXPECT_EQ(row.after, std::vector<std::string>(tail.begin() + 1, tail.end()));
    }
}

TEST_F(RecognitionRunTest, AudioLoopFailureSkipsTheContextRemoval)
{
    TestKitQueueProcess({{}, 5});   // the processing call fails while no stop is requested

    EXPECT_EQ(1, RunRecognition(kModel, kContext));

    const std::vector<std::string> expected = {"lh_SingleThreadRecProcess(rec,table,inst)", "audioin_Close(audioin)",
                                               kFailurePath[0], kFailurePath[1], kFailurePath[2]};
    EXPECT_EQ(expected, CallsFrom("lh_SingleThreadRecProcess"));
}

TEST_F(RecognitionRunTest, KitErrorTextGoesToTheLogObject)
{
    const std::string longMessage(2000, 'm');
    const std::string longText = "Error callback: 1 Message: " + longMessage;
    const struct {
        const char* name;
        int32_t code;
        const char* message;
        const char* details;
        std::string text;
    } rows[] = {
        {"neither text", 12, nullptr, nullptr, "Error callback: 12 Message: <null> Details: <null>\n"},
        {"both texts", -3, "no memory", "heap", "Error callback: -3 Message: no memory Details: heap\n"},
        {"cut at 1023", 1, longMessage.c_str(), "x", longText.substr(0, 1023)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestKitReset();
        KitObject log = TestKitMakeObject("log");
        OnKitError(&log, row.code, row.message, row.details);
        EXPECT_EQ(std::vector<std::string>{"lh_LogString(log," + row.text + ")"}, TestKitCallsOf({"lh_LogString"}));
    }

    // The run never makes a log object, so nothing is logged; no place at all is no crash either.
    TestKitReset();
    KitObject none = lh_GetNullObj();
    OnKitError(&none, 12, nullptr, nullptr);
    OnKitError(nullptr, 12, "m", "d");
    EXPECT_EQ(0, TestKitCount("lh_LogString"));
}

}  // namespace
