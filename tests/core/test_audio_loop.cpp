// The audio loop and the audio dump on the test kit: opening with the fallback device, the
// error path, the processing loop's exits, the abort check, and the numbered dump files the
// hooked capture entries write.
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "audio_loop.h"
#include "core_fixture.h"
#include "recognition_run.h"
#include "results.h"

namespace fs = std::filesystem;

namespace {

// Blocks of three different lengths, so the fetch log and each dump file show which blocks ended
// up where.
const std::vector<uint8_t> kBlockA = {1, 2, 3};
const std::vector<uint8_t> kBlockB = {4, 5, 6, 7};
const std::vector<uint8_t> kBlockC = {8};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AudioLoopTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // run_ is zeroed so SetUpEngine starts from a known state.
        memset(&run_, 0, sizeof run_);
        // Makes the recognizer and hands its callbacks to the kit; 10 ms frames: 220 samples.
        ASSERT_EQ(0, SetUpEngine(&run_, "\\System\\models\\model.dat"));
    }

    // The loop's own calls: the audio input, the processing calls, the capture entries.
    std::vector<std::string> LoopCalls()
    {
        return TestKitCallsOf({"audioin_OpenEx", "audioin_SetStatusCallback", "audioin_BorrowInterface",
                               "audioin_Close", "audioin_ErrorGetString", "lh_SingleThreadRecProcess"});
    }

    // One processing call that runs the capture steps and then takes a stop from the queue.
    int RunCaptures(std::vector<TestKitStep> steps)
    {
        // The stop is posted before the call so it is already waiting when the two timer events
        // run; the closing abort check leaves the script ending with the loop told to stop, and
        // the call itself returns 0.
        PostStop();
        steps.push_back(TkEvent(LH_AUDIOCHAIN_EVENT_FX_TIMER));
        steps.push_back(TkEvent(LH_AUDIOCHAIN_EVENT_FX_TIMER));
        steps.push_back(TkAbortCheck());
        TestKitQueueProcess({steps, 0});
        return RunAudioLoop(&run_);
    }

    // snprintf cuts a long prefix to the buffer and always terminates it; DumpFileNames writes the
    // buffer directly to test the unterminated case.
    void EnableDump(const char* prefix)
    {
        listeningState.dumpEnabled = 1;
        snprintf(audioDump.dumpPrefix, sizeof audioDump.dumpPrefix, "%s", prefix);
    }

    // Sorted, because directory order is unspecified.
    std::vector<std::string> DumpFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            if (entry.path().extension() == ".pcm") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The iterator's own descriptor is counted the same way in every call, so two counts can be
    // compared.
    static size_t OpenDescriptors()
    {
        size_t count = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
            count++;
        }
        return count;
    }

    RecognizerRun run_;
};

const char* const kOpen1 = "audioin_OpenEx(1,22050,50,440)";
const char* const kOpenDefault = "audioin_OpenEx(-1,22050,50,440)";
const char* const kStatus = "audioin_SetStatusCallback(audioin,callback,null)";
const char* const kBorrow = "audioin_BorrowInterface(audioin)";
const char* const kClose = "audioin_Close(audioin)";
const char* const kProcess = "lh_SingleThreadRecProcess(rec,table,inst)";

TEST_F(AudioLoopTest, OpeningBorrowingAndClosingFailures)
{
    struct Row {
        const char* name;
        // Each failure gets the next code in turn, so the code passed to audioin_ErrorGetString
        // shows which failure was reported.
        std::vector<std::pair<const char*, int>> failures;   // operation, nth call; codes 7, 8, ...
        int result;
        std::vector<std::string> calls;
        bool hooked;   // the dump is on: the borrowed table holds the hooks
    };
    const Row rows[] = {
        {"device 1 missing, the default opens", {{"audioin_OpenEx", 1}}, 0,
         {kOpen1, kOpenDefault, kStatus, kBorrow, kClose}, true},
        {"both devices fail: the second code, no close", {{"audioin_OpenEx", 1}, {"audioin_OpenEx", 2}}, 1,
         {kOpen1, kOpenDefault, "audioin_ErrorGetString(8)"}, false},
        {"borrow fails", {{"audioin_BorrowInterface", 1}}, 1,
         {kOpen1, kStatus, kBorrow, "audioin_ErrorGetString(7)", kClose}, false},
        {"close fails", {{"audioin_Close", 1}}, 1,
         {kOpen1, kStatus, kBorrow, kClose, "audioin_ErrorGetString(7)", kClose}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh kit and engine: the previous row has used up its failures and
        // filled its call log.
        TestKitReset();
        ASSERT_EQ(0, SetUpEngine(&run_, "\\System\\models\\model.dat"));
        // A copy taken before the loop, so a row without hooks can prove the table was left
        // untouched.
        CaptureInterface kitTable = *TestKitCaptureTable();
        listeningState.dumpEnabled = 1;
        // With the stop already set, the loop only opens, borrows and closes; no processing call
        // runs.
        listeningState.stopRequested = 1;
        int code = 7;
        for (const auto& failure : row.failures) {
            TestKitFailOn(failure.first, failure.second, code++);
        }

        EXPECT_EQ(row.result, RunAudioLoop(&run_));

        EXPECT_EQ(row.calls, LoopCalls());
        // Hooks are installed only once the borrow has succeeded: both failing opens and a failing
        // borrow leave the table unchanged, even with the dump on.
        EXPECT_EQ(row.hooked, reinterpret_cast<void*>(TestKitCaptureTable()->pfStart) == reinterpret_cast<void*>(DumpStart));
        if (!row.hooked) {
            EXPECT_EQ(0, memcmp(&kitTable, TestKitCaptureTable(), sizeof kitTable)) << "table touched";
        }
    }
}

TEST_F(AudioLoopTest, StopBeforeTheFirstProcessingCallStillInstallsTheHooks)
{
    // Return is not hooked, so it must stay the kit's own entry.
    CaptureReturnFn kitReturn = TestKitCaptureTable()->pfReturn;
    EnableDump("p");
    listeningState.stopRequested = 1;

    EXPECT_EQ(0, RunAudioLoop(&run_));

    EXPECT_EQ((std::vector<std::string>{kOpen1, kStatus, kBorrow, kClose}), LoopCalls());
    CaptureInterface* table = TestKitCaptureTable();
    EXPECT_EQ(reinterpret_cast<void*>(DumpStart), reinterpret_cast<void*>(table->pfStart));
    EXPECT_EQ(reinterpret_cast<void*>(DumpStop), reinterpret_cast<void*>(table->pfStop));
    EXPECT_EQ(reinterpret_cast<void*>(DumpFetch), reinterpret_cast<void*>(table->pfFetch));
    EXPECT_EQ(reinterpret_cast<void*>(kitReturn), reinterpret_cast<void*>(table->pfReturn));
    // The counter is still 1 and no file exists: files are created only by a start, and here no
    // capture started.
    EXPECT_EQ(1u, audioDump.dumpCounter);
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(AudioLoopTest, ProcessingLoopExits)
{
    struct Row {
        const char* name;
        bool postStop;
        std::vector<TestKitProcessCall> script;
        int result;
        int processingCalls;
        std::vector<int32_t> abortAnswers;
    };
    const TestKitStep tick = TkEvent(LH_AUDIOCHAIN_EVENT_FX_TIMER);
    // The first row has no stop, so a non-zero return is an error (1); in the second the same
    // return after the stop has been read is a normal exit (0); in the third, 0 returns are called
    // again, and the abort checks answer 1 before the stop and 0 after it.
    const Row rows[] = {
        {"non-zero while no stop is requested", false, {{{}, 5}}, 1, 1, {}},
        {"non-zero from the call that read the stop", true, {{{tick, tick}, 5}}, 0, 1, {}},
        {"0 before the stop: called again at once", true,
         {{{TkAbortCheck()}, 0}, {{}, 0}, {{tick, tick, TkAbortCheck(), tick}, 0}}, 0, 3, {1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestKitReset();
        ASSERT_EQ(0, SetUpEngine(&run_, "\\System\\models\\model.dat"));
        listeningState = ListeningState{0, 0, 0, 0, 0, 0};
        if (row.postStop) {
            PostStop();
        }
        for (const TestKitProcessCall& call : row.script) {
            TestKitQueueProcess(call);
        }

        EXPECT_EQ(row.result, RunAudioLoop(&run_));

        EXPECT_EQ(row.processingCalls, TestKitCount("lh_SingleThreadRecProcess"));
        EXPECT_EQ(row.abortAnswers, TestKitAbortAnswers());
        // The close runs exactly once on every exit path, and no exit reports an error text.
        EXPECT_EQ(std::vector<std::string>{kClose}, TestKitCallsOf({"audioin_Close"}));
        EXPECT_EQ(0, TestKitCount("audioin_ErrorGetString"));
    }
}

TEST_F(AudioLoopTest, AbortCheckAnswersStopForAsLongAsTheFlagIsSet)
{
    // Starts at -1 so the test proves the check wrote its answer.
    int32_t goOn = -1;
    EXPECT_EQ(0, OnAbortCheck(&run_, &goOn));
    EXPECT_EQ(1, goOn);
    listeningState.stopRequested = 1;
    // Asked twice: answering does not clear the flag.
    for (int i = 0; i < 2; i++) {
        goOn = -1;
        EXPECT_EQ(0, OnAbortCheck(&run_, &goOn));
        EXPECT_EQ(0, goOn);
    }
}

TEST_F(AudioLoopTest, EachCaptureGoesToItsNumberedFile)
{
    EnableDump("p");

    // A capture with no fetches still gets its own file, empty.
    EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkFetch(kBlockB), TkStop(),
                              TkStart(), TkFetch(kBlockC), TkStop(),
                              TkStart(), TkStop()}));

    EXPECT_EQ((std::vector<std::string>{"p_1.pcm", "p_2.pcm", "p_3.pcm"}), DumpFiles());
    EXPECT_EQ(Join(kBlockA, kBlockB), FileBytes("p_1.pcm"));
    EXPECT_EQ(kBlockC, FileBytes("p_2.pcm"));
    EXPECT_TRUE(FileBytes("p_3.pcm").empty());
    // After three captures the counter holds the next number, 4.
    EXPECT_EQ(4u, audioDump.dumpCounter);
    EXPECT_EQ(nullptr, audioDump.dumpFile);
    // The hooks call the kit's own entries with the instance the kit passed.
    const std::vector<std::string> entries = {
        "capture_start(inst)", "capture_fetch(inst,3)", "capture_fetch(inst,4)", "capture_stop(inst)",
        "capture_start(inst)", "capture_fetch(inst,1)", "capture_stop(inst)",
        "capture_start(inst)", "capture_stop(inst)"};
    EXPECT_EQ(entries, TestKitCallsOf({"capture_start", "capture_fetch", "capture_stop"}));
}

// The kit sees exactly what the kit's own start and stop entries returned, failures included;
// a failed start or stop still opens or closes the dump file.
TEST_F(AudioLoopTest, StartAndStopHandBackTheEntriesResults)
{
    EnableDump("p");
    TestKitFailOn("capture_start", 1, 5);
    TestKitFailOn("capture_stop", 1, 6);

    EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkStop(), TkStart(), TkStop()}));

    // In order: the first start fails with 5, its fetch gives 0, its stop fails with 6, then the
    // second start and stop give 0.
    EXPECT_EQ((std::vector<int32_t>{5, 0, 6, 0, 0}), TestKitCaptureResults());
    EXPECT_EQ(kBlockA, FileBytes("p_1.pcm"));
    // The file of the second capture exists even though no data reached it.
    EXPECT_TRUE(FileExists("p_2.pcm"));
    EXPECT_EQ(nullptr, audioDump.dumpFile);
}

// The stop entry closes the dump file whatever the kit's own stop returned: a capture's bytes are
// in its file as soon as it stops, not only once a later start moves on to the next file.
TEST_F(AudioLoopTest, StopClosesTheFileWhateverTheKitsStopReturned)
{
    // -1 is included so a negative stop result is covered too.
    for (int32_t stopResult : {0, 6, -1}) {
        SCOPED_TRACE(stopResult);
        TestKitReset();
        ASSERT_EQ(0, SetUpEngine(&run_, "\\System\\models\\model.dat"));
        listeningState = ListeningState{0, 0, 0, 0, 0, 0};
        // The counter goes back to 1 each round and the file is removed at the end, so every round
        // writes p_1.pcm again.
        audioDump = AudioDump{"", 1, nullptr, nullptr, nullptr, nullptr};
        EnableDump("p");
        if (stopResult != 0) {
            TestKitFailOn("capture_stop", 1, stopResult);
        }
        size_t before = OpenDescriptors();

        EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkStop()}));

        EXPECT_EQ((std::vector<int32_t>{0, 0, stopResult}), TestKitCaptureResults());
        EXPECT_EQ(nullptr, audioDump.dumpFile);
        EXPECT_EQ(before, OpenDescriptors()) << "the dump file was left open";
        EXPECT_EQ(kBlockA, FileBytes("p_1.pcm"));
        fs::remove(root_ + "/p_1.pcm");
    }
}

TEST_F(AudioLoopTest, FailedAndEmptyFetchesWriteNothing)
{
    EnableDump("p");
    // A failing fetch writes nothing, even though its block is handed out; the empty fetch writes
    // nothing too; only block B reaches the file.
    TestKitFailOn("capture_fetch", 1, 9);   // fails, yet fills its places with block A

    EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkFetch({}), TkFetch(kBlockB), TkStop()}));

    EXPECT_EQ(kBlockB, FileBytes("p_1.pcm"));
    EXPECT_EQ((std::vector<int32_t>{0, 9, 0, 0, 0}), TestKitCaptureResults());
}

TEST_F(AudioLoopTest, StartWhileAFileIsOpenClosesTheEarlierFile)
{
    EnableDump("p");
    size_t before = OpenDescriptors();

    // The second start comes with no stop in between: block A must already be in p_1.pcm and block
    // B goes to p_2.pcm.
    EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkStart(), TkFetch(kBlockB), TkStop()}));

    EXPECT_EQ(kBlockA, FileBytes("p_1.pcm"));
    EXPECT_EQ(kBlockB, FileBytes("p_2.pcm"));
    EXPECT_EQ(nullptr, audioDump.dumpFile);
    EXPECT_EQ(before, OpenDescriptors()) << "a dump file was left open";
}

TEST_F(AudioLoopTest, UnopenableFileUsesUpItsNumberAndExistingFilesAreAppendedTo)
{
    EnableDump("p");
    // A directory with the file's name makes the open fail.
    fs::create_directory(root_ + "/p_1.pcm");   // cannot be opened as a file
    std::ofstream(root_ + "/p_2.pcm", std::ios::binary) << "old";

    EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkStop(), TkStart(), TkFetch(kBlockB), TkStop()}));

    EXPECT_TRUE(fs::is_directory(root_ + "/p_1.pcm"));
    // Block A is lost, but its number is used up: block B goes to p_2.pcm, after the bytes already
    // there.
    EXPECT_EQ(Join({'o', 'l', 'd'}, kBlockB), FileBytes("p_2.pcm"));
    // Two starts, so the counter moves from 1 to 3 even though one of the opens failed.
    EXPECT_EQ(3u, audioDump.dumpCounter);
}

TEST_F(AudioLoopTest, DumpOffLeavesTableAndFilesAlone)
{
    CaptureInterface kitTable = *TestKitCaptureTable();

    EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockA), TkStop()}));

    EXPECT_EQ(0, memcmp(&kitTable, TestKitCaptureTable(), sizeof kitTable));
    EXPECT_TRUE(DumpFiles().empty());
    // With the dump off no number is used, and the fetch goes only to the kit's own entry, once.
    EXPECT_EQ(1u, audioDump.dumpCounter);
    EXPECT_EQ(1, TestKitCount("capture_fetch"));
}

TEST_F(AudioLoopTest, DumpFileNames)
{
    struct Row {
        const char* name;
        std::string prefix;   // copied into the 21-byte buffer, without a terminating zero if it fills it
        const char* file;
    };
    const Row rows[] = {
        {"empty prefix", "", "_1.pcm"},
        {"20 characters", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst_1.pcm"},
        {"unterminated buffer: read no further", std::string(DUMP_PREFIX_SIZE, 'x'), "xxxxxxxxxxxxxxxxxxxx_1.pcm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestKitReset();
        ASSERT_EQ(0, SetUpEngine(&run_, "\\System\\models\\model.dat"));
        audioDump = AudioDump{"", 1, nullptr, nullptr, nullptr, nullptr};
        listeningState = ListeningState{0, 1, 0, 0, 0, 0};
        // Zeroed first and then copied as raw bytes, bypassing EnableDump's snprintf, so the last
        // row can fill the buffer with no terminating zero.
        memset(audioDump.dumpPrefix, 0, sizeof audioDump.dumpPrefix);
        memcpy(audioDump.dumpPrefix, row.prefix.data(), row.prefix.size());

        EXPECT_EQ(0, RunCaptures({TkStart(), TkFetch(kBlockC), TkStop()}));

        EXPECT_EQ(std::vector<std::string>{row.file}, DumpFiles());
        EXPECT_EQ(kBlockC, FileBytes(row.file));
        // Removed so the next row starts from an empty folder and counter 1.
        fs::remove(root_ + "/" + row.file);
    }
}

}  // namespace
