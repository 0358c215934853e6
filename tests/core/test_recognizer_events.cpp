// The event callback on the test kit and real queues: bits in their order, the poll cycle of
// the stop queue, the automatic goodbye, and the result object's create, hand-on and close.
#include <string.h>

#include "core_fixture.h"
#include "recognition_run.h"
#include "recognizer_events.h"
#include "results.h"

// The kit's event bits and condition codes as the recognizer knows them.
static_assert(LH_AUDIOCHAIN_EVENT_BOS == 0x1, "begin of speech");
static_assert(LH_AUDIOCHAIN_EVENT_TS_FX == 0x2, "front-end time stamp");
static_assert(LH_AUDIOCHAIN_EVENT_TS_REC == 0x4, "recognizer time stamp");
static_assert(LH_AUDIOCHAIN_EVENT_RESULT == 0x8, "result");
static_assert(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND == 0x20, "abnormal condition");
static_assert(LH_AUDIOCHAIN_EVENT_FX_TIMER == 0x2000, "tick");
// Codes 1 to 6 are the named conditions; the abnormal-condition test also feeds 0 and 7 to show
// that unnamed codes are handled the same way.
static_assert(LH_FX_BADSNR == 1 && LH_FX_OVERLOAD == 2 && LH_FX_TOOQUIET == 3 && LH_FX_NOSIGNAL == 4 &&
                  LH_FX_POORMIC == 5 && LH_FX_NOLEADINGSILENCE == 6,
              "condition codes");

namespace {

const uint32_t kTick = LH_AUDIOCHAIN_EVENT_FX_TIMER;
const uint32_t kResult = LH_AUDIOCHAIN_EVENT_RESULT;
const uint32_t kAbnormal = LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND;

// Each test starts from a zeroed run record whose recognizer is the kit object "rec", so kit calls
// made through it are recorded as "(rec)".
class EventsTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        memset(&run_, 0, sizeof run_);
        run_.recognizer = TestKitMakeObject("rec");
    }

    // The run record is passed as the callback's user data, as the real run does. The return value
    // is 0 when the call is handled and 1 when a kit query inside it fails.
    int32_t Event(uint32_t flags) { return OnRecognizerEvent(&run_, flags, 1234); }

    void Ticks(int count)
    {
        for (int i = 0; i < count; i++) {
            ASSERT_EQ(0, Event(kTick));
        }
    }

    RecognizerRun run_;
};

TEST_F(EventsTest, UnknownBitsAndNotedEventsChangeNothing)
{
    // The state is listening, with the listen timer at 1000 ms and the poll accumulator at 250 ms,
    // so any change a stray bit caused would show in the checks below.
    listeningState = ListeningState{1, 0, 0, 1000, 250, 0};
    // The flags are no bits at all, four bits the callback does not know, and the three events it
    // only notes. None of them carries the tick, result or abnormal-condition bit.
    const uint32_t calls[] = {0u, 0x10u | 0x40u | 0x1000u | 0x80000000u,
                              LH_AUDIOCHAIN_EVENT_BOS | LH_AUDIOCHAIN_EVENT_TS_FX | LH_AUDIOCHAIN_EVENT_TS_REC};
    for (uint32_t flags : calls) {
        EXPECT_EQ(0, Event(flags));
    }
    EXPECT_EQ(1u, listeningState.listening);
    EXPECT_EQ(1000u, listeningState.listenTimerMs);
    EXPECT_EQ(250u, listeningState.pollAccumulatorMs);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(TestKitCallsOf({"lh_RecCreateResult", "lh_FxGetAbnormCondition"}).empty());
}

TEST_F(EventsTest, TickIsHandledBeforeTheResultOfTheSameCall)
{
    // One tick adds 250 ms, so 119750 reaches 120000 and ends listening. Because the tick is
    // handled first in the same call, command 2 is then handled as if not listening.
    listeningState = ListeningState{1, 0, 0, 120000 - 250, 0, 0};
    TestKitQueueResult(TestKitCommand(2, 6000));

    EXPECT_EQ(0, Event(kResult | kTick | LH_AUDIOCHAIN_EVENT_BOS));

    // The automatic goodbye ended listening first; the command then counts as not listening.
    EXPECT_EQ(std::vector<std::string>{kGoodbye}, Messages());
    EXPECT_EQ("2A 00", Records());
    EXPECT_EQ(0u, listeningState.listening);
    EXPECT_EQ(120000u, listeningState.listenTimerMs);
}

TEST_F(EventsTest, StopQueueIsPolledOnEverySecondTickAndAgainAfterAMessage)
{
    struct Step {
        bool postBefore;
        uint32_t accumulatorAfter;
        uint32_t stopAfter;
    };
    // Each tick adds 250 ms, and the queue is polled once the accumulator reaches 500. It is reset
    // to 0 only when a poll finds the queue empty. After tick 4 reads a message, the 500 stays, so
    // tick 5 (750) and tick 6 (1000) poll as well, and tick 6 resets it.
    const Step steps[] = {
        {false, 250, 0},   // first tick: no poll
        {false, 0, 0},     // second: polls the empty queue
        {true, 250, 0},    // a message waits, but this tick does not poll
        {true, 500, 1},    // polls and reads one of the two; the accumulator stays
        {false, 750, 1},   // polls again and takes the second
        {false, 0, 1},     // polls the empty queue
        {false, 250, 1},
    };
    int tick = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("tick " + std::to_string(++tick));
        if (step.postBefore) {
            PostStop();
        }
        EXPECT_EQ(0, Event(kTick));
        EXPECT_EQ(step.accumulatorAfter, listeningState.pollAccumulatorMs);
        EXPECT_EQ(step.stopAfter, listeningState.stopRequested);
    }
}

TEST_F(EventsTest, AutomaticGoodbyeComesWithThe480thTick)
{
    // The timer starts at 0. At 250 ms a tick, the 480th tick brings it to 120000.
    listeningState = ListeningState{1, 0, 0, 0, 0, 0};

    Ticks(479);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(1u, listeningState.listening);

    Ticks(1);
    EXPECT_EQ(std::vector<std::string>{kGoodbye}, Messages());
    EXPECT_EQ(0u, listeningState.listening);
    EXPECT_EQ(120000u, listeningState.listenTimerMs);
    EXPECT_EQ("", Records()) << "the automatic goodbye writes no record";

    // Once listening has ended, the timer stays at 120000 and no second goodbye is sent.
    Ticks(1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(120000u, listeningState.listenTimerMs);
}

TEST_F(EventsTest, RejectionDoesNotPutTheGoodbyeOffAnAcceptedCommandDoes)
{
    struct Row {
        const char* name;
        TestKitResult between;
        std::string sentBetween;
        int ticksAfterToGoodbye;
    };
    // Both rows say hello at 0 ms and then run 200 ticks (50000 ms). A rejection leaves the timer
    // running, so the goodbye comes 280 ticks later. An accepted command resets the timer, so it
    // comes a full 480 ticks later.
    const Row rows[] = {
        {"rejection", TestKitCommand(2, 4800), kRejection, 480 - 200},
        {"accepted command", TestKitCommand(2, 6000), "01 00 00 00 00 00 00 00 00 00 00 00 00 00", 480},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        listeningState = ListeningState{0, 0, 0, 0, 0, 0};
        TestKitQueueResult(TestKitCommand(0, 6000));
        ASSERT_EQ(0, Event(kResult));
        ASSERT_EQ(std::vector<std::string>{kHello}, Messages());

        Ticks(200);
        TestKitQueueResult(row.between);
        ASSERT_EQ(0, Event(kResult));
        EXPECT_EQ(std::vector<std::string>{row.sentBetween}, Messages());

        Ticks(row.ticksAfterToGoodbye - 1);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(1u, listeningState.listening);
        Ticks(1);
        EXPECT_EQ(std::vector<std::string>{kGoodbye}, Messages());
        EXPECT_EQ(0u, listeningState.listening);
    }
}

TEST_F(EventsTest, StopReadWhileListeningKeepsListeningAndTheResult)
{
    listeningState = ListeningState{1, 0, 0, 1000, 250, 0};
    PostStop();
    TestKitQueueResult(TestKitCommand(2, 6000));

    // The accumulator goes from 250 to 500, so this tick polls and reads the stop. The result
    // comes after the tick, and its accepted command resets the timer to 0.
    EXPECT_EQ(0, Event(kTick | kResult));

    EXPECT_EQ(1u, listeningState.stopRequested);
    EXPECT_EQ(1u, listeningState.listening);
    EXPECT_EQ(0u, listeningState.listenTimerMs) << "the accepted command came after the tick";
    EXPECT_EQ(std::vector<std::string>{"01 00 00 00 00 00 00 00 00 00 00 00 00 00"}, Messages());

    // The tick that reads a second stop still runs the listen timer up to the goodbye.
    listeningState.listenTimerMs = 120000 - 250;
    PostStop();
    EXPECT_EQ(0, Event(kTick));
    EXPECT_EQ(std::vector<std::string>{kGoodbye}, Messages());
    EXPECT_EQ(0u, listeningState.listening);
    EXPECT_EQ(120000u, listeningState.listenTimerMs);
}

TEST_F(EventsTest, AbnormalCondition)
{
    listeningState = ListeningState{1, 0, 0, 1000, 250, 0};
    PostStop();
    TestKitQueueResult(TestKitCommand(2, 6000));
    // The stop posted here stays queued because the failing call never polls. The tick at 429
    // reads it: 250 plus 250 makes 500.
    TestKitFailOn("lh_FxGetAbnormCondition", 1);

    // A failed query ends the call before the tick and the result.
    EXPECT_EQ(1, Event(kAbnormal | kTick | kResult));
    EXPECT_EQ(250u, listeningState.pollAccumulatorMs);
    EXPECT_EQ(1000u, listeningState.listenTimerMs);
    EXPECT_EQ(0u, listeningState.stopRequested);
    EXPECT_EQ(0, TestKitCount("lh_RecCreateResult"));
    EXPECT_TRUE(Messages().empty());

    // Any condition code, named or not, is only noted; the rest of the call goes on.
    for (uint32_t condition : {0u, LH_FX_BADSNR, LH_FX_NOLEADINGSILENCE, 7u}) {
        TestKitSetAbnormCondition(condition);
        EXPECT_EQ(0, Event(kAbnormal));
    }
    // Five queries are recorded: the failed one and the four in the loop.
    EXPECT_EQ(std::vector<std::string>(5, "lh_FxGetAbnormCondition(rec)"), TestKitCallsOf({"lh_FxGetAbnormCondition"}));
    EXPECT_EQ(0, Event(kAbnormal | kTick));
    EXPECT_EQ(1u, listeningState.stopRequested);
}

TEST_F(EventsTest, ResultObjectIsClosedAfterEveryHandling)
{
    struct Row {
        const char* name;
        const char* failingOperation;
        int32_t result;
        std::vector<std::string> calls;
        size_t messages;
    };
    // A result object is closed whenever it was created, even if handling it failed. When only the
    // close fails, the call still returns 0 and the message has already gone out. When creation
    // fails, nothing is closed.
    const Row rows[] = {
        {"handled", nullptr, 0, {"lh_RecCreateResult(rec)", "lh_ObjClose(result1)"}, 1},
        {"create fails", "lh_RecCreateResult", 1, {"lh_RecCreateResult(rec)"}, 0},
        {"handling fails", "lh_NBestResultGetNbrHypotheses", 1, {"lh_RecCreateResult(rec)", "lh_ObjClose(result1)"}, 0},
        {"close fails", "lh_ObjClose", 1, {"lh_RecCreateResult(rec)", "lh_ObjClose(result1)"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestKitReset();
        // The reset clears the kit's objects, so the recognizer is made again after it. That keeps
        // its recorded name "rec" in every row.
        run_.recognizer = TestKitMakeObject("rec");
        listeningState = ListeningState{1, 0, 0, 0, 0, 0};
        if (row.failingOperation != nullptr) {
            TestKitFailOn(row.failingOperation, 1);
        }
        TestKitQueueResult(TestKitCommand(2, 6000));

        EXPECT_EQ(row.result, Event(kResult));
        EXPECT_EQ(row.calls, TestKitCallsOf({"lh_RecCreateResult", "lh_ObjClose"}));
        EXPECT_EQ(row.messages, Messages().size());
    }
}

}  // namespace
