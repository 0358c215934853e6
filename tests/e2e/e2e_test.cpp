// Whole-process tests of tessaline: synthesized speech goes in through the ALSA file source,
// the test stands in for the oscilloscope application on both queues, and looks at the exit
// code, the messages, the statistics file and the audio dumps the run leaves behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "../queue_root.h"
#include "../spoken_session.h"

namespace {

const uint32_t kRate = 22050;
const int kWaitMs = 90000;      // generous: the sanitizer build is slower
const rlim_t kMaxFileBytes = 64u << 20;
const unsigned kFeedSpeed = 40;     // silence after the session: times real time
const size_t kFeedChunk = 4 * 880;  // four periods of the audio input (2 x 220 samples)

const Message kHello = Msg(0, 0);
const Message kGoodbye = Msg(0, 1);

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL) {
        return bytes;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    fclose(f);
    return bytes;
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

std::vector<int16_t> Speech(const std::string& text, const std::string& voice)
{
    return ::Speech(text, voice, E2E_AUDIO_CACHE);
}

// A spoken session: pauses and utterances, and where each utterance lies.
struct Session {
    std::vector<int16_t> samples;
    std::vector<std::pair<size_t, size_t>> spoken;   // [begin, end) in samples

    Session& Pause(uint32_t ms)
    {
        samples.resize(samples.size() + (size_t)ms * kRate / 1000, 0);
        return *this;
    }
    Session& Say(const std::string& text, const std::string& voice = "slt")
    {
        std::vector<int16_t> s = Speech(text, voice);
        EXPECT_FALSE(s.empty()) << "no audio for \"" << text << "\"";
        spoken.push_back(std::make_pair(samples.size(), samples.size() + s.size()));
        samples.insert(samples.end(), s.begin(), s.end());
        return *this;
    }
};

// The recognizer as a child process in a scratch folder of its own (instrument root, input
// audio, ALSA configuration, dumps, output), with its own queue names.
struct Recognizer : ::testing::Test {
    std::string dir;
    std::string root;
    std::string queuePrefix;
    mqd_t msgQ = (mqd_t)-1;
    mqd_t dvrQ = (mqd_t)-1;
    pid_t pid = -1;
    pid_t feeder = -1;
    int exitCode = -1;
    std::vector<Message> messages;

    void SetUp() override
    {
        char tmpl[] = "/tmp/tessaline_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        root = dir + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        queuePrefix = std::string(TestQueueRoot()) + "e2e" + info->name() + std::to_string(getpid()) + "_";
        // Made before the recognizer starts, with its sizes, so that no message is missed.
        struct mq_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.mq_maxmsg = 32;
        attr.mq_msgsize = 14;
        msgQ = mq_open(QueueName("VOICE_MSG_Q").c_str(), O_RDONLY | O_CREAT, 0600, &attr);
        ASSERT_NE(msgQ, (mqd_t)-1) << strerror(errno);
        dvrQ = mq_open(QueueName("VOICE_DVR_Q").c_str(), O_WRONLY | O_CREAT | O_NONBLOCK, 0600, &attr);
        ASSERT_NE(dvrQ, (mqd_t)-1) << strerror(errno);
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
        EndFeeder();
        if (msgQ != (mqd_t)-1) mq_close(msgQ);
        if (dvrQ != (mqd_t)-1) mq_close(dvrQ);
        mq_unlink(QueueName("VOICE_MSG_Q").c_str());
        mq_unlink(QueueName("VOICE_DVR_Q").c_str());
        if (!HasFailure()) {
            Shell("rm -rf " + Quote(dir));
        } else {
            fprintf(stderr, "kept %s; recognizer output:\n", dir.c_str());
            Shell("cat " + Quote(dir + "/output.txt") + " >&2");
        }
    }

    void EndFeeder()
    {
        if (feeder > 0) {
            kill(feeder, SIGKILL);
            waitpid(feeder, NULL, 0);
            feeder = -1;
        }
    }

    std::string QueueName(const char* name) const
    {
        return "/" + queuePrefix + name;
    }

    // The shipped instrument tree, as links, without the files named (paths under System/).
    void InstallInstrument(const std::vector<std::string>& leaveOut = {})
    {
        ASSERT_TRUE(Shell("cp -rs " + Quote(std::string(E2E_SOURCE_DIR) + "/instrument/System") + " "
                          + Quote(root + "/System")));
        for (const std::string& file : leaveOut) {
            ASSERT_EQ(unlink((root + "/System/" + file).c_str()), 0) << file;
        }
    }

    // Starts tessaline with the given arguments. It hears the session through the ALSA file
    // source reading a FIFO, fed by a child process: the session as fast as it is taken, then
    // silence at kFeedSpeed times real time (a plain file would run free past its end, and
    // two minutes of audio would pass in a moment).
    void Start(const Session& session, const std::vector<std::string>& args)
    {
        std::vector<uint8_t> bytes;
        for (int16_t s : session.samples) {
            bytes.push_back((uint8_t)(s & 0xFF));
            bytes.push_back((uint8_t)((s >> 8) & 0xFF));
        }
        std::string raw = dir + "/in.raw";
        FILE* f = fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
        std::string fifo = dir + "/in.fifo";
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string conf = dir + "/asound.conf";
        ASSERT_TRUE(Shell(std::string(E2E_ALSA_FILE_SOURCE) + " " + Quote(fifo) + " " + Quote(conf)));

        // The file plugin makes one read() per period and fills what a short read leaves out
        // with stale data. Writes of kFeedChunk bytes are atomic on a pipe and a whole number
        // of periods, so the pipe never holds part of a period.
        std::vector<uint8_t> feed = bytes;
        feed.resize((feed.size() + kFeedChunk - 1) / kFeedChunk * kFeedChunk, 0);
        feeder = fork();
        ASSERT_GE(feeder, 0);
        if (feeder == 0) {
            signal(SIGPIPE, SIG_IGN);
            int fd = open(fifo.c_str(), O_WRONLY);      // waits for the recognizer's open
            if (fd < 0) _exit(0);
            for (size_t at = 0; at < feed.size(); at += kFeedChunk) {
                if (!WriteAll(fd, feed.data() + at, kFeedChunk)) _exit(0);
            }
            std::vector<uint8_t> silence(kFeedChunk, 0);
            const useconds_t pause = (useconds_t)(1000000.0 * kFeedChunk / 2 / kRate / kFeedSpeed);
            while (WriteAll(fd, silence.data(), silence.size())) {
                usleep(pause);
            }
            _exit(0);
        }

        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("INSTRUMENT_ROOT", root.c_str(), 1);
            setenv("MSGQ_PREFIX", queuePrefix.c_str(), 1);
            setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
            // A run that is not stopped must not fill the disk with its dump.
            struct rlimit fileSize = {kMaxFileBytes, kMaxFileBytes};
            setrlimit(RLIMIT_FSIZE, &fileSize);
            signal(SIGXFSZ, SIG_IGN);
            int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
                close(out);
            }
            std::vector<char*> argv;
            argv.push_back((char*)"tessaline");
            for (const std::string& a : args) argv.push_back((char*)a.c_str());
            argv.push_back(NULL);
            execv(E2E_TESSALINE, argv.data());
            _exit(127);
        }
    }

    // Takes messages off "VOICE_MSG_Q" for up to waitMs: until `count` have come, or, with
    // count 0, until the recognizer has exited.
    void Collect(size_t count, int waitMs)
    {
        long until = NowMs() + waitMs;
        while (NowMs() < until) {
            Message m;
            ssize_t n = ReceiveMessage(msgQ, 50, &m);
            if (n == 14) {
                messages.push_back(m);
                continue;
            }
            EXPECT_TRUE(n < 0) << "a message of " << n << " bytes";
            if (count > 0 && messages.size() >= count) {
                return;
            }
            if (pid > 0) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    EndFeeder();
                    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
            }
            if (pid <= 0) {
                if (n < 0) return;   // exited and the queue is drained
            }
        }
    }

    void WaitForMessages(size_t count, int waitMs = kWaitMs)
    {
        Collect(count, waitMs);
        ASSERT_GE(messages.size(), count) << Describe(messages);
    }

    // Posts a stop request as the oscilloscope application does and waits for the exit.
    void StopAndWait(int waitMs = kWaitMs)
    {
        ASSERT_EQ(mq_send(dvrQ, "stop", 4, 0), 0) << strerror(errno);
        WaitForExit(waitMs);
    }

    void WaitForExit(int waitMs = kWaitMs)
    {
        Collect(0, waitMs);
        ASSERT_EQ(pid, -1) << "the recognizer did not exit in time";
    }

    // The statistics file's records.
    std::vector<uint16_t> Records()
    {
        std::vector<uint8_t> bytes = ReadFile(root + "/Tamrose Flash/voice/results.bin");
        std::vector<uint16_t> records;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            records.push_back((uint16_t)(bytes[i] | (bytes[i + 1] << 8)));
        }
        EXPECT_EQ(bytes.size() % 2, 0u);
        return records;
    }
};

// What a record says about its command: the listening mark, and whether its command bits fit
// the id. Bits 8 to 10 hold the id's upper bits exactly; bits 4 to 7 also take the confidence
// bucket's upper bits at 8000 and more, so they must only contain the id's lower bits.
bool RecordIs(uint16_t record, uint16_t id, bool marked, uint16_t languageIndex = 0)
{
    return ((record >> 11) & 1u) == (marked ? 1u : 0u)
           && ((record >> 8) & 0x7u) == ((id >> 4) & 0x7u)
           && (((record >> 4) & 0xFu) & (id & 0xFu)) == (id & 0xFu)
           && (record >> 12) == languageIndex;
}

std::string DescribeRecords(const std::vector<uint16_t>& records)
{
    std::string text;
    for (uint16_t r : records) {
        char one[16];
        snprintf(one, sizeof one, "%04x ", r);
        text += one;
    }
    return text;
}

TEST_F(Recognizer, WakeCommandsAndSpokenGoodbyeInOrder)
{
    InstallInstrument();
    Session session;
    session.Pause(800).Say("select channel one")          // before the wake phrase: nothing
        .Pause(800).Say("hello oscilloscope")
        .Pause(800).Say("select channel two")
        .Pause(800).Say("zoom in")
        .Pause(800).Say("turn on channel three")
        .Pause(800).Say("goodbye oscilloscope")
        .Pause(800).Say("move left")                      // after the goodbye: nothing
        .Pause(800).Say("hello oscilloscope")
        .Pause(3000);
    Start(session, {"enu"});
    WaitForMessages(6);
    StopAndWait();
    EXPECT_EQ(exitCode, 0);

    std::vector<Message> expected = {kHello, Msg(1, 1), Msg(4, 1), Msg(7, 0, 2, 1), kGoodbye, kHello};
    EXPECT_EQ(messages, expected) << Describe(messages);

    // Wake phrase and spoken goodbye unmarked, accepted commands marked; the commands heard
    // while not listening are recorded unmarked.
    std::vector<uint16_t> records = Records();
    ASSERT_EQ(records.size(), 8u) << DescribeRecords(records);
    const struct { uint16_t id; bool marked; } want[] = {
        {2, false}, {0, false}, {3, true}, {27, true}, {16, true}, {1, false}, {10, false}, {0, false}};
    for (size_t i = 0; i < records.size(); i++) {
        EXPECT_TRUE(RecordIs(records[i], want[i].id, want[i].marked))
            << "record " << i << ": " << DescribeRecords(records);
    }
}

TEST_F(Recognizer, AutomaticGoodbyeAfterTwoMinutesOfAudioWithoutACommand)
{
    InstallInstrument();
    Session session;
    session.Pause(800).Say("hello oscilloscope").Pause(3000);   // then silence without end
    Start(session, {"enu", "p"});
    WaitForMessages(2, 3 * kWaitMs);
    StopAndWait();
    EXPECT_EQ(exitCode, 0);
    std::vector<Message> expected = {kHello, kGoodbye};
    EXPECT_EQ(messages, expected) << Describe(messages);
    // The automatic goodbye leaves no record.
    std::vector<uint16_t> records = Records();
    ASSERT_EQ(records.size(), 1u) << DescribeRecords(records);
    EXPECT_TRUE(RecordIs(records[0], 0, false));

    // The dumps hold all audio the recognizer took in: the goodbye came after 120 s of it
    // past the wake phrase, and the stop soon after.
    size_t bytes = 0;
    for (unsigned n = 1;; n++) {
        struct stat st;
        if (stat((dir + "/p_" + std::to_string(n) + ".pcm").c_str(), &st) != 0) break;
        bytes += (size_t)st.st_size;
    }
    double heardSeconds = bytes / 2.0 / kRate;
    double wakeEndSeconds = session.spoken[0].second / (double)kRate;
    EXPECT_GE(heardSeconds, wakeEndSeconds + 120.0);
    EXPECT_LE(heardSeconds, wakeEndSeconds + 130.0);
}

TEST_F(Recognizer, StopRequestEndsTheProcessWithExitZero)
{
    InstallInstrument();
    Session session;
    session.Pause(3000);
    // Posted before the recognizer starts: it is picked up at the first poll.
    ASSERT_EQ(mq_send(dvrQ, "x", 1, 0), 0);
    Start(session, {"enu"});
    WaitForExit();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(messages.empty()) << Describe(messages);
}

TEST_F(Recognizer, DumpFilesHoldOneUtteranceEachAndTogetherTheAudioHeard)
{
    InstallInstrument();
    Session session;
    session.Pause(800).Say("hello oscilloscope")
        .Pause(1500).Say("move left")
        .Pause(1500).Say("goodbye oscilloscope")
        .Pause(3000);
    Start(session, {"enu", "p"});
    WaitForMessages(3);
    StopAndWait();
    EXPECT_EQ(exitCode, 0);

    std::vector<std::vector<uint8_t>> dumps;
    for (unsigned n = 1;; n++) {
        std::string path = dir + "/p_" + std::to_string(n) + ".pcm";
        if (access(path.c_str(), F_OK) != 0) break;
        dumps.push_back(ReadFile(path));
    }
    // One file per utterance, and at most one more: the capture the stop cut short.
    ASSERT_GE(dumps.size(), 3u);
    ASSERT_LE(dumps.size(), 4u);
    // Nothing else was dumped under another name.
    ASSERT_TRUE(Shell("test $(ls " + Quote(dir) + " | grep -c '\\.pcm$') -eq " + std::to_string(dumps.size())));

    // Laid end to end, the dumps are exactly what the recognizer heard: the session, then
    // the silence fed after it.
    std::vector<uint8_t> heard;
    std::vector<size_t> firstSample;
    for (const std::vector<uint8_t>& d : dumps) {
        EXPECT_EQ(d.size() % 2, 0u);
        firstSample.push_back(heard.size() / 2);
        heard.insert(heard.end(), d.begin(), d.end());
    }
    firstSample.push_back(heard.size() / 2);
    std::vector<uint8_t> input = ReadFile(dir + "/in.raw");
    size_t common = std::min(heard.size(), input.size());
    ASSERT_GT(common, (size_t)session.spoken.back().second * 2);
    EXPECT_EQ(0, memcmp(heard.data(), input.data(), common));
    for (size_t i = common; i < heard.size(); i++) {
        ASSERT_EQ(heard[i], 0) << "byte " << i << " past the session";
    }

    // Utterance i lies whole inside dump i.
    for (size_t i = 0; i < session.spoken.size(); i++) {
        EXPECT_GE(session.spoken[i].first, firstSample[i]) << "utterance " << i;
        EXPECT_LE(session.spoken[i].second, firstSample[i + 1]) << "utterance " << i;
    }
}

// Languages with their own data files wake and record their language index; languages
// without an acoustic model, and a missing model or context, end the run with exit 1.
TEST_F(Recognizer, EnglishVariantsWakeAndRecordTheirLanguage)
{
    InstallInstrument();
    const struct { const char* code; uint16_t index; } languages[] = {{"eng", 1}, {"eni", 12}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.code);
        messages.clear();
        unlink((root + "/Tamrose Flash/voice/results.bin").c_str());
        Session session;
        session.Pause(800).Say("hello oscilloscope").Pause(800).Say("goodbye oscilloscope").Pause(3000);
        Start(session, {language.code});
        WaitForMessages(2);
        StopAndWait();
        EXPECT_EQ(exitCode, 0);
        std::vector<Message> expected = {kHello, kGoodbye};
        EXPECT_EQ(messages, expected) << Describe(messages);
        std::vector<uint16_t> records = Records();
        ASSERT_EQ(records.size(), 2u) << DescribeRecords(records);
        EXPECT_TRUE(RecordIs(records[0], 0, false, language.index)) << DescribeRecords(records);
        EXPECT_TRUE(RecordIs(records[1], 1, false, language.index)) << DescribeRecords(records);
    }
}

TEST_F(Recognizer, MissingDataFilesEndTheRunWithExitOne)
{
    const struct { const char* language; const char* leaveOut; } cases[] = {
        {"enu", "models/acmod4_2500_enu_gen_car_f16_v2_0_0.dat"},
        {"enu", "Context/ContextENU.fcf"},
        {"frf", NULL},      // no acoustic model for French here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + (c.leaveOut ? c.leaveOut : "(shipped tree)"));
        Shell("rm -rf " + Quote(root + "/System"));
        std::vector<std::string> leaveOut;
        if (c.leaveOut) leaveOut.push_back(c.leaveOut);
        InstallInstrument(leaveOut);
        Session session;
        session.Pause(800).Say("hello oscilloscope").Pause(3000);
        Start(session, {c.language});
        WaitForExit();
        EXPECT_EQ(exitCode, 1);
        EXPECT_TRUE(messages.empty()) << Describe(messages);
    }
}

}  // namespace
