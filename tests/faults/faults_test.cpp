// Faults of the instrument, each tried on a whole tessaline process: the flash drive read-only
// or vanishing during a run, the oscilloscope application absent or reading slowly, the audio
// device missing, a model or context file truncated.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_harness.h"

namespace faults {
namespace {

const char kModel[] = "models/acmod4_2500_enu_gen_car_f16_v2_0_0.dat";
const char kContext[] = "Context/ContextENU.fcf";

const Message kHello = {};

// Phrases the recognizer takes reliably from the slt voice, cycled for long sessions.
const char* const kCommands[] = {"select channel two", "zoom in", "move left", "turn on channel three",
                                 "run", "zoom out", "select channel four", "move right",
                                 "trigger level up", "clear display"};

std::vector<int16_t> Commands(size_t count, size_t first = 0)
{
    std::vector<int16_t> samples;
    for (size_t i = 0; i < count; i++) {
        std::vector<int16_t> one = Utterance(kCommands[(first + i) % (sizeof kCommands / sizeof kCommands[0])]);
        samples.insert(samples.end(), one.begin(), one.end());
    }
    return samples;
}

bool Marked(uint16_t record)
{
    return (record >> 11) & 1u;
}

size_t CountMarked(const std::vector<uint16_t>& records)
{
    size_t n = 0;
    for (uint16_t r : records) n += Marked(r) ? 1 : 0;
    return n;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct Faults : Recognizer {
    // Feeds the samples and waits until the recognizer has dealt with them: 6 s of silence
    // have gone in after them (it has taken them and heard the utterances end), and the
    // statistics file and the queue stay unchanged for a second.
    void FeedAndSettle(const std::vector<int16_t>& samples)
    {
        feeder.Feed(samples);
        ASSERT_TRUE(feeder.WaitFed(kWaitMs)) << "the recognizer stopped taking audio";
        ASSERT_TRUE(feeder.WaitQuiet(6000, kWaitMs)) << "the recognizer stopped taking audio";
        size_t records = (size_t)-1;
        long waiting = -1;
        long quietSince = NowMs();
        long until = NowMs() + kWaitMs;
        while (NowMs() - quietSince < 1000) {
            ASSERT_LT(NowMs(), until) << "the recognizer never settled";
            usleep(50000);
            size_t r = Records().size();
            long w = Waiting();
            if (r != records || w != waiting) {
                records = r;
                waiting = w;
                quietSince = NowMs();
            }
        }
    }

    void StopAndExpectCleanExit()
    {
        PostStop();
        ASSERT_TRUE(Exited(kWaitMs)) << "no exit after the stop request";
        EXPECT_EQ(exitStatus, 0) << Output();
    }
};

// ---- The audio device

// No input to open: neither device 1 nor the default input exists (an ALSA configuration that
// defines no PCM), or the default input's source is gone. The program ends with 1; it says
// nothing beyond its command line and the queue texts (the audio error goes to DebugPrint),
// and the audio input adds its one line on why.
TEST_F(Faults, MissingAudioDeviceEndsTheProgramWithOne)
{
    const char* const configs[] = {
        "# no PCM at all\n",
        "pcm.n { type null }\npcm.!default { type file; slave.pcm \"n\"; file \"/dev/null\"; "
        "infile \"/nonexistent/tessaline/in.raw\"; format \"raw\" }\n",
    };
    InstallInstrument();
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        StartWithAlsaConfig(config, {"enu"});
        ASSERT_TRUE(Exited(kWaitMs)) << "still running without an audio device";
        EXPECT_EQ(exitStatus, 1);
        ExpectNoSanitizerReport();
        const std::string said = "Our command line is: enu\n"
                                 "VOCON: Failed to create WRITE message queue.\n"
                                 "VOCON: Failed to create READ message queue.\n"
                                 "audio input: no capture device opens: plughw:1: ";
        std::string output = Output();
        EXPECT_EQ(output.substr(0, said.size()), said);
        EXPECT_EQ(output.find('\n', said.size()), output.size() - 1) << output;
        EXPECT_EQ(Waiting(), 0);
    }
}

// ---- Kit data files

// A model or context file cut short (or emptied) is refused: the run fails and the program
// ends with 1. A stop request waits from the start, so that a run that took the damaged file
// would end with 0 instead; the whole file shows that it does.
TEST_F(Faults, TruncatedModelOrContextEndsTheProgramWithOne)
{
    struct Cut {
        const char* file;
        double keep;            // fraction of the file kept
        int exitCode;
    };
    const Cut cuts[] = {{kModel, 1.0, 0},   {kModel, 0.0, 1},   {kModel, 0.5, 1},   {kModel, 0.999, 1},
                        {kContext, 1.0, 0}, {kContext, 0.0, 1}, {kContext, 0.5, 1}, {kContext, 0.98, 1}};
    InstallInstrument({kModel, kContext});
    for (const Cut& cut : cuts) {
        std::string path = root + "/System/" + cut.file;
        std::string whole = path + ".whole";
        ASSERT_TRUE(Shell("cp " + Quote(path) + " " + Quote(whole)));
        struct stat st;
        ASSERT_EQ(stat(whole.c_str(), &st), 0);
        off_t length = (off_t)(st.st_size * cut.keep);
        if (cut.keep < 1.0 && length == st.st_size) length--;
        ASSERT_EQ(truncate(path.c_str(), length), 0);
        SCOPED_TRACE(std::string(cut.file) + " cut to " + std::to_string((long)length) + " of " +
                     std::to_string((long)st.st_size) + " bytes");

        PostStop();
        StartOnFile(Silence(5000), {"enu"});
        ASSERT_TRUE(Exited(kWaitMs)) << "still running";
        EXPECT_EQ(exitStatus, cut.exitCode) << Output();
        ExpectNoSanitizerReport();
        ASSERT_TRUE(Shell("mv " + Quote(whole) + " " + Quote(path)));
        // A stop request that a failed start never read must not reach the next start.
        char drain[64];
        mqd_t dvrRead = mq_open(QueueName("VOICE_DVR_Q").c_str(), O_RDONLY | O_NONBLOCK);
        while (dvrRead != (mqd_t)-1 && mq_receive(dvrRead, drain, sizeof drain, NULL) >= 0) {
        }
        if (dvrRead != (mqd_t)-1) mq_close(dvrRead);
    }
}

// ---- The oscilloscope application

// Nobody ever opens "VOICE_MSG_Q": the recognizer makes both queues itself, 32 messages wait,
// later sends fail, and recognition and statistics go on. A peer that comes late still finds
// the first 32 messages in order and can stop the recognizer.
TEST_F(Faults, AbsentPeerLeavesThirtyTwoMessagesAndRecognitionGoesOn)
{
    mq_close(msgQ);
    mq_close(dvrQ);
    msgQ = dvrQ = (mqd_t)-1;
    mq_unlink(QueueName("VOICE_MSG_Q").c_str());
    mq_unlink(QueueName("VOICE_DVR_Q").c_str());

    InstallInstrument();
    Start({"enu"});
    std::vector<int16_t> session = Utterance("hello oscilloscope");
    std::vector<int16_t> commands = Commands(40);
    session.insert(session.end(), commands.begin(), commands.end());
    FeedAndSettle(session);     // Waiting() is -1 throughout: no handle yet

    std::vector<uint16_t> records = Records();
    EXPECT_GE(records.size(), 36u) << "most of 41 utterances recognized";
    EXPECT_GE(CountMarked(records), 33u) << "more results than the queue holds";
    ASSERT_TRUE(Running()) << "the recognizer ended without a peer: " << Output();

    // The late peer.
    msgQ = mq_open(QueueName("VOICE_MSG_Q").c_str(), O_RDONLY | O_NONBLOCK);
    dvrQ = mq_open(QueueName("VOICE_DVR_Q").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_NE(msgQ, (mqd_t)-1) << "the recognizer did not make its queue: " << strerror(errno);
    ASSERT_NE(dvrQ, (mqd_t)-1) << strerror(errno);
    EXPECT_EQ(Waiting(), 32);
    ASSERT_TRUE(Receive(32, 1000));
    EXPECT_EQ(messages.size(), 32u);
    EXPECT_EQ(messages[0], kHello);
    StopAndExpectCleanExit();
    // It made the queues itself, so no queue text reached the debug output.
    EXPECT_EQ(Output(), "Our command line is: enu\n");
}

// The peer reads nothing for a while: 32 messages wait, the sends after them fail, the
// recognizer goes on recognizing and recording; once the peer reads again, new commands reach
// it again.
TEST_F(Faults, SlowPeerDropsWhatTheFullQueueRefusesAndRecognitionGoesOn)
{
    InstallInstrument();
    Start({"enu"});
    std::vector<int16_t> session = Utterance("hello oscilloscope");
    std::vector<int16_t> commands = Commands(40);
    session.insert(session.end(), commands.begin(), commands.end());
    FeedAndSettle(session);

    std::vector<uint16_t> records = Records();
    size_t recordsBefore = records.size();
    EXPECT_GE(CountMarked(records), 33u) << "more results than the queue holds";
    EXPECT_EQ(Waiting(), 32);
    ASSERT_TRUE(Running()) << Output();

    // The peer catches up: exactly the first 32, in order, the hello first.
    ASSERT_TRUE(Receive(32, 1000));
    EXPECT_EQ(messages.size(), 32u);
    EXPECT_EQ(messages[0], kHello);
    usleep(300000);
    ASSERT_TRUE(Receive(32, 0));
    EXPECT_EQ(messages.size(), 32u) << "a dropped message came after all";

    // Still listening, and sends go through again.
    FeedAndSettle(Commands(3, 2));
    ASSERT_TRUE(Receive(34, 1000)) << "commands after the drain did not arrive";
    EXPECT_GE(Records().size(), recordsBefore + 2);
    StopAndExpectCleanExit();
}

// ---- The flash drive

// The flash drive's folder vanishes during the run: the results after it are handled as
// usual (messages sent) but leave no record, nothing re-creates the folder, nothing crashes.
TEST_F(Faults, FlashFolderVanishingDuringTheRun)
{
    InstallInstrument();
    Start({"enu"});
    std::vector<int16_t> first = Utterance("hello oscilloscope");
    std::vector<int16_t> commands = Commands(3);
    first.insert(first.end(), commands.begin(), commands.end());
    FeedAndSettle(first);
    ASSERT_TRUE(Receive(2, 1000)) << "not listening";
    size_t before = messages.size();
    EXPECT_GE(Records().size(), before);

    ASSERT_TRUE(Shell("rm -rf " + Quote(flash)));
    FeedAndSettle(Commands(3, 5));
    EXPECT_TRUE(Receive(before + 2, 1000)) << "commands after the flash drive went were not sent";
    EXPECT_FALSE(Exists(flash));
    StopAndExpectCleanExit();
    EXPECT_FALSE(Exists(flash));
}

// The statistics file and its folder turn read-only during the run: results go on being sent,
// the records written before stay as they are, nothing is added, nothing crashes. The
// recognizer runs unprivileged, so that the permissions hold also when the tests run as root.
TEST_F(Faults, StatisticsTurningReadOnlyDuringTheRun)
{
    InstallInstrument();
    ASSERT_EQ(mkdir(flash.c_str(), 0777), 0);
    chmod(flash.c_str(), 0777);
    Start({"enu"}, true);
    std::vector<int16_t> first = Utterance("hello oscilloscope");
    std::vector<int16_t> commands = Commands(3);
    first.insert(first.end(), commands.begin(), commands.end());
    FeedAndSettle(first);
    ASSERT_TRUE(Receive(2, 1000)) << "not listening: " << Output();
    size_t sent = messages.size();
    std::vector<uint16_t> before = Records();
    ASSERT_GE(before.size(), sent);

    ASSERT_EQ(chmod((flash + "/voice/results.bin").c_str(), 0444), 0);
    ASSERT_EQ(chmod((flash + "/voice").c_str(), 0555), 0);
    FeedAndSettle(Commands(3, 5));
    EXPECT_TRUE(Receive(sent + 2, 1000)) << "commands after the change were not sent";
    EXPECT_EQ(Records(), before);
    StopAndExpectCleanExit();
}

// A flash drive that is read-only from the start: no folder, no statistics file, and the
// recognizer works as usual.
TEST_F(Faults, ReadOnlyFlashDriveFromTheStart)
{
    InstallInstrument();
    ASSERT_EQ(mkdir(flash.c_str(), 0555), 0);
    Start({"enu"}, true);
    std::vector<int16_t> session = Utterance("hello oscilloscope");
    std::vector<int16_t> commands = Commands(3);
    session.insert(session.end(), commands.begin(), commands.end());
    FeedAndSettle(session);
    EXPECT_TRUE(Receive(3, 1000)) << Output();
    EXPECT_FALSE(Exists(flash + "/voice"));
    StopAndExpectCleanExit();
}

}  // namespace
}  // namespace faults
