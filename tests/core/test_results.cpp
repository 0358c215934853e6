// Result handling and wake logic on the test kit: what each result sends on the real
// "VOICE_MSG_Q", what it writes to the statistics file on disk, and how the listening state
// moves; failed and unsafe reads of a result.
#include <string.h>

#include "core_fixture.h"
#include "results.h"

namespace {

// The best hypothesis carries a confidence of its own, which the handling must not take.
TestKitResult WithHypothesisConf(TestKitResult result, uint32_t conf)
{
    // Only the hypothesis's own confidence changes; the rows built with it show the outcome
    // following the command's value and not this one: 5050 with 4000 here is still accepted, and
    // 4499 with 9000 still leaves no trace.
    result.hypothesisConf = conf;
    return result;
}

// A message of the given kind and value, as hex.
std::string Msg(uint8_t kind, uint8_t value)
{
    // 14 bytes, the size of a message on the queue, all zero except byte 0 for the kind and byte 2
    // for the value.
    std::vector<uint8_t> bytes(14, 0);
    bytes[0] = kind;
    bytes[2] = value;
    return HexBytes(bytes);
}

class ResultsTest : public CoreTest {
protected:
    // Hands one scripted result to HandleResult, the way the event callback does.
    int Handle(const TestKitResult& script)
    {
        // The script is queued before the result is created, so the result made next carries it.
        TestKitQueueResult(script);
        KitObject result = lh_GetNullObj();
        EXPECT_EQ(0, lh_RecCreateResult(TestKitMakeObject("rec"), &result));
        // The return value is what the tests check: 0 for every transition row, 1 when a read
        // fails or gives too little.
        int handled = HandleResult(result);
        EXPECT_EQ(0, lh_ObjClose(&result));
        // These two checks run after every call, including failed ones, so each test also proves
        // that the hypothesis is released and the file is closed on every path.
        EXPECT_EQ(0, TestKitOutstandingHypotheses()) << "the best hypothesis was not handed back";
        EXPECT_EQ(nullptr, resultsFile) << "the statistics file was left open";
        return handled;
    }
};

// records holds the expected file contents as hex bytes, "" when nothing is written. Read as a
// little-endian word, "B8 39" for language 3 and command 27 is 0x39B8: language in bits 12 to 15,
// bit 11 set, 27 >> 4 = 1 in bits 8 to 10, and 27 & 0xF = 11 in bits 4 to 7.
struct TransitionRow {
    const char* name;
    uint32_t listening;
    uint16_t languageIndex;
    TestKitResult result;
    std::vector<std::string> messages;
    const char* records;
    uint32_t listeningAfter;
    uint32_t timerAfter;
};

TEST_F(ResultsTest, TransitionsSendRecordAndMoveTheState)
{
    // Every row starts with the timer at 5000, so an unchanged timer and a reset to 0 can be told
    // apart.
    const uint32_t timer = 5000;
    // The rows fix these thresholds. A command is accepted from 5050. From 4500 it is recorded
    // with a rejection, and below that it leaves nothing. A goodbye needs 4600. A wake needs 4600
    // and every word at 1000 or more, compared unsigned. In all rows bit 11 is set only where
    // listening is 1 both before and after. Command 300 spills into bit 12: 300 << 4 = 0x12C0,
    // giving "C8 1A".
    const TransitionRow rows[] = {
        {"command at 5050 accepted", 1, 0, TestKitCommand(2, 5050), {Msg(1, 0)}, "28 08", 1, 0},
        {"command at 5049 rejected", 1, 0, TestKitCommand(2, 5049), {kRejection}, "28 08", 1, timer},
        {"goodbye at 4600 accepted", 1, 0, TestKitCommand(1, 4600), {kGoodbye}, "16 00", 0, timer},
        {"goodbye at 4599 rejected", 1, 0, TestKitCommand(1, 4599), {kRejection}, "16 08", 1, timer},
        {"not accepted at 4500", 1, 0, TestKitCommand(3, 4500), {kRejection}, "36 08", 1, timer},
        {"not accepted at 4499", 1, 0, TestKitCommand(3, 4499), {}, "", 1, timer},
        {"wake at 4600, words 1000", 0, 0, TestKitCommand(0, 4600, {1000, 1200}), {kHello}, "06 00", 1, 0},
        {"wake with one word at 999", 0, 0, TestKitCommand(0, 4600, {5000, 999}), {}, "06 00", 0, timer},
        {"wake without words", 0, 0, TestKitCommand(0, 4600, {}), {kHello}, "06 00", 1, 0},
        {"wake at 4599", 0, 0, TestKitCommand(0, 4599), {}, "06 00", 0, timer},
        {"wake with the first word at 999", 0, 0, TestKitCommand(0, 4600, {999, 5000, 5000}), {}, "06 00", 0, timer},
        {"wake with a middle word at 999", 0, 0, TestKitCommand(0, 4600, {5000, 999, 5000}), {}, "06 00", 0, timer},
        {"word of 2^31 compared unsigned", 0, 0, TestKitCommand(0, 4600, {0x80000000u, 1000}), {kHello}, "06 00", 1, 0},
        {"word of 2^31 before one at 999", 0, 0, TestKitCommand(0, 4600, {0x80000000u, 999}), {}, "06 00", 0, timer},
        {"wake at 4600 while listening", 1, 0, TestKitCommand(0, 4600), {kRejection}, "06 08", 1, timer},
        {"goodbye while not listening", 0, 0, TestKitCommand(1, 9000), {}, "12 00", 0, timer},
        {"command while not listening", 0, 0, TestKitCommand(5, 6000), {}, "5A 00", 0, timer},
        {"command while not listening at 4500", 0, 0, TestKitCommand(5, 4500), {}, "56 00", 0, timer},
        {"command while not listening at 4499", 0, 0, TestKitCommand(5, 4499), {}, "", 0, timer},
        {"id 40 while listening", 1, 0, TestKitCommand(40, 5050), {kRejection}, "88 0A", 1, 0},
        {"hello while listening", 1, 0, TestKitCommand(0, 5050, {10, 10}), {kHello}, "08 08", 1, 0},
        {"language 3, command 27", 1, 3, TestKitCommand(27, 5050), {Msg(4, 1)}, "B8 39", 1, 0},
        {"rejection in language 14", 1, 14, TestKitCommand(3, 4500), {kRejection}, "36 E8", 1, timer},
        {"not listening in language 7", 0, 7, TestKitCommand(5, 6000), {}, "5A 70", 0, timer},
        {"bucket reaches the command field", 1, 0, TestKitCommand(2, 10000), {Msg(1, 0)}, "35 08", 1, 0},
        {"command field reaches the language bits", 1, 0, TestKitCommand(300, 5050), {kRejection}, "C8 1A", 1, 0},
        {"only the low 16 bits of the confidence", 1, 0, TestKitCommand(2, 0x10000 + 4000), {}, "", 1, timer},
        {"confidence from the list, hypothesis lower", 1, 0, WithHypothesisConf(TestKitCommand(2, 5050), 4000),
         {Msg(1, 0)}, "28 08", 1, 0},
        {"confidence from the list, hypothesis higher", 1, 0, WithHypothesisConf(TestKitCommand(2, 4499), 9000),
         {}, "", 1, timer},
    };
    for (const TransitionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with no statistics file, so Records() shows only that row's record.
        RemoveStatisticsFile();
        listeningState = ListeningState{row.listening, 0, 0, timer, 0, row.languageIndex};

        EXPECT_EQ(0, Handle(row.result));

        EXPECT_EQ(row.messages, Messages());
        EXPECT_EQ(row.records, Records());
        EXPECT_EQ(row.listeningAfter, listeningState.listening);
        EXPECT_EQ(row.timerAfter, listeningState.listenTimerMs);
    }
}

TEST_F(ResultsTest, RecordsFollowEachOtherInTheFile)
{
    listeningState.listening = 0;
    EXPECT_EQ(0, Handle(TestKitCommand(0, 6000)));   // wake, unmarked
    EXPECT_EQ(0, Handle(TestKitCommand(2, 8000)));   // accepted, marked
    EXPECT_EQ(0, Handle(TestKitCommand(1, 4700)));   // spoken goodbye, unmarked
    EXPECT_EQ((std::vector<std::string>{kHello, Msg(1, 0), kGoodbye}), Messages());
    // In the middle record, "30 08" has 3 in bits 4 to 7 for command 2: at confidence 8000 the
    // bucket's upper bits join the command field.
    EXPECT_EQ("0A 00 30 08 17 00", Records());
}

TEST_F(ResultsTest, NoHypothesesIsHandledWithoutTrace)
{
    listeningState = ListeningState{1, 0, 0, 700, 0, 0};
    RemoveStatisticsFile();
    TestKitResult empty;
    // No hypotheses at all. The handling returns 0, sends and records nothing, and never fetches a
    // hypothesis.
    empty.nbrHypotheses = 0;

    EXPECT_EQ(0, Handle(empty));

    EXPECT_TRUE(Messages().empty());
    // The file is created even though nothing is written to it.
    EXPECT_TRUE(StatisticsFileExists()) << "opened and closed all the same";
    EXPECT_EQ("", Records());
    EXPECT_EQ(1u, listeningState.listening);
    EXPECT_EQ(700u, listeningState.listenTimerMs);
    EXPECT_EQ(0, TestKitCount("lh_NBestResultFetchHypothesis"));
}

// Reads that fail, and results that hand out less than the handling needs: "Error", 1,
// nothing sent, nothing recorded, state unchanged, never a read past what the kit gave. The
// confidence list is read before the number of hypotheses, so its failure counts even for a
// result without any.
TEST_F(ResultsTest, FailedOrShortReadsChangeNothing)
{
    struct Row {
        const char* name;
        const char* failingOperation;
        TestKitResult result;
    };
    // A default command changed in one field each, so that it hands out less than the handling
    // reads without any call failing.
    TestKitResult oneUserId = TestKitCommand(2, 6000);
    oneUserId.userIds = {9};
    TestKitResult countedOneUserId = TestKitCommand(2, 6000);
    countedOneUserId.userIdCount = 1;
    TestKitResult noConfidences = TestKitCommand(2, 6000);
    noConfidences.confLevels = {};
    TestKitResult noHypotheses;
    noHypotheses.nbrHypotheses = 0;
    const Row rows[] = {
        {"confidence list", "lh_NBestResultBorrowConfLevels", TestKitCommand(2, 6000)},
        {"confidence list of a result without hypotheses", "lh_NBestResultBorrowConfLevels", noHypotheses},
        {"number of hypotheses", "lh_NBestResultGetNbrHypotheses", TestKitCommand(2, 6000)},
        {"best hypothesis", "lh_NBestResultFetchHypothesis", TestKitCommand(2, 6000)},
        {"user ids", "lh_NBestResultBorrowTerminalUserIDs", TestKitCommand(2, 6000)},
        {"one user id", nullptr, oneUserId},
        {"user-id count of one", nullptr, countedOneUserId},
        {"empty confidence list", nullptr, noConfidences},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a reset kit, before its own failure is set.
        TestKitReset();
        RemoveStatisticsFile();
        if (row.failingOperation != nullptr) {
            TestKitFailOn(row.failingOperation, 1);
        }
        // Listening with the timer at 700, so both "unchanged" checks below would catch any move.
        listeningState = ListeningState{1, 0, 0, 700, 250, 0};

        // Each row, whether a call fails or data is short, returns 1 instead of 0.
        EXPECT_EQ(1, Handle(row.result));

        EXPECT_TRUE(Messages().empty());
        // The file exists even when the very first read fails, so it is opened before any read of
        // the result.
        EXPECT_TRUE(StatisticsFileExists()) << "opened before the first read";
        EXPECT_EQ("", Records());
        EXPECT_EQ(1u, listeningState.listening);
        EXPECT_EQ(700u, listeningState.listenTimerMs);
    }
}

TEST_F(ResultsTest, MissingStatisticsFileStillSendsAndChangesState)
{
    // Without the folder the file cannot be created. Sending the hello and moving to listening do
    // not depend on it.
    RemoveStatisticsFolder();

    EXPECT_EQ(0, Handle(TestKitCommand(0, 6000)));

    EXPECT_EQ(std::vector<std::string>{kHello}, Messages());
    EXPECT_EQ(1u, listeningState.listening);
    // No file appears, so the handling does not create the folder.
    EXPECT_FALSE(StatisticsFileExists());
}

}  // namespace
