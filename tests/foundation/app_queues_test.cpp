// The recognizer's two queues with scope-peer, a real second process, at the other end:
// order, a full queue, the stop request, a second open, queues the peer made, no queues at all.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "app_queues.h"
#include "ce_system.h"
#include "commands.h"
#include "test_support.h"

static const char kWriteText[] = "VOCON: Failed to create WRITE message queue.\n";
static const char kReadText[] = "VOCON: Failed to create READ message queue.\n";

static std::string Hex(const VoiceCommandMessage& message)
{
    std::string text;
    char byte[4];
    for (int i = 0; i < VOICE_COMMAND_MESSAGE_SIZE; i++) {
        snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", message.bytes[i]);
        text += byte;
    }
    return text;
}

static int OpenDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        count++;
    if (dir != nullptr)
        closedir(dir);
    return count;
}

class AppQueues : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefix = UniquePrefix(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("MSGQ_PREFIX", prefix.c_str(), 1);
        dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        CloseAppQueues();
        RemoveQueues(prefix);
        unsetenv("MSGQ_PREFIX");
        RemoveTree(dir);
    }
    // Runs scope-peer on our queues to its end; its output lines in peerLines.
    int RunPeer(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {SCOPE_PEER_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        int code = WaitExit(Spawn(argv, {"MSGQ_PREFIX=" + prefix}, dir + "/peer.out", dir + "/peer.err"));
        peerLines.clear();
        std::istringstream out(ReadText(dir + "/peer.out"));
        for (std::string line; std::getline(out, line);)
            peerLines.push_back(line);
        return code;
    }
    static int Send(VoiceCommandId id)
    {
        VoiceCommandMessage message;
        EncodeCommand(id, &message);
        return SendCommandMessage(&message);
    }
    std::string prefix;
    std::string dir;
    std::vector<std::string> peerLines;
};

TEST_F(AppQueues, MessagesReachThePeerInOrderAndItsStopComesBack)
{
    // As after a start without flash drive: an older error must not read as a queue failure.
    SetLastError(ERROR_PATH_NOT_FOUND);
    StderrCapture capture;
    BeginStderrCapture(&capture, dir);
    ASSERT_EQ(OpenAppQueues(), 0);
    EXPECT_EQ(EndStderrCapture(&capture), "");

    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(PollStopRequest(stop), 0);
    for (VoiceCommandId id = 0; id < 32; id++)
        ASSERT_EQ(Send(id), 1) << "id " << id;
    EXPECT_EQ(Send(39), 0) << "32 messages wait: the 33rd is refused at once";

    ASSERT_EQ(RunPeer({"--stop-after", "32", "--timeout-ms", "5000"}), 0);
    ASSERT_EQ(peerLines.size(), 32u);
    for (VoiceCommandId id = 0; id < 32; id++) {
        VoiceCommandMessage message;
        EncodeCommand(id, &message);
        const std::string& line = peerLines[id];
        EXPECT_EQ(line.substr(0, 41), Hex(message)) << line;
        if (id >= 2) {
            std::string phrase = CommandPhrase(id);
            EXPECT_EQ(line.substr(line.size() - phrase.size()), phrase) << line;
        }
    }
    EXPECT_NE(peerLines[0].find("Listening value=0"), std::string::npos);
    EXPECT_EQ(peerLines[1].substr(peerLines[1].size() - 7), "goodbye");

    EXPECT_EQ(PollStopRequest(stop), 1);
    EXPECT_EQ(PollStopRequest(stop), 0) << "one stop message is taken once";

    EXPECT_EQ(CloseAppQueues(), 0);
    EXPECT_EQ(CloseAppQueues(), 0);
    EXPECT_EQ(Send(0), 0);
    EXPECT_EQ(PollStopRequest(stop), 0);
}

TEST_F(AppQueues, SecondOpenChangesNothingAndReopenCreatesAnew)
{
    ASSERT_EQ(OpenAppQueues(), 0);
    int descriptors = OpenDescriptors();
    StderrCapture capture;
    BeginStderrCapture(&capture, dir);
    EXPECT_EQ(OpenAppQueues(), -1);
    EXPECT_EQ(EndStderrCapture(&capture), "");
    EXPECT_EQ(OpenDescriptors(), descriptors);

    ASSERT_EQ(Send(27), 1);
    ASSERT_EQ(RunPeer({"--stop-after", "1", "--timeout-ms", "5000"}), 0);
    ASSERT_EQ(peerLines.size(), 1u);
    EXPECT_EQ(peerLines[0], "04 00 01 00 00 00 00 00 00 00 00 00 00 00  Zoom value=1 channel=0 onoff=0  zoom in");
    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(PollStopRequest(stop), 1);

    EXPECT_EQ(CloseAppQueues(), 0);
    RemoveQueues(prefix);
    BeginStderrCapture(&capture, dir);
    EXPECT_EQ(OpenAppQueues(), 0);
    EXPECT_EQ(EndStderrCapture(&capture), "");
    EXPECT_EQ(Send(1), 1);
}

// Both queues as the recognizer makes them, read back from the system: 32 messages of at most
// 14 bytes each. The stand-in refuses a record size other than 20 and any flag, which would
// leave a queue missing and the text on the debug output.
TEST_F(AppQueues, QueuesAreMadeWithTheirOptions)
{
    StderrCapture capture;
    BeginStderrCapture(&capture, dir);
    ASSERT_EQ(OpenAppQueues(), 0);
    EXPECT_EQ(EndStderrCapture(&capture), "");
    for (const char* name : {"VOICE_MSG_Q", "VOICE_DVR_Q"}) {
        SCOPED_TRACE(name);
        mqd_t queue = mq_open(("/" + prefix + name).c_str(), O_RDONLY);
        ASSERT_NE(queue, (mqd_t)-1);
        struct mq_attr attributes;
        ASSERT_EQ(mq_getattr(queue, &attributes), 0);
        EXPECT_EQ(attributes.mq_maxmsg, 32);
        EXPECT_EQ(attributes.mq_msgsize, 14);
        mq_close(queue);
    }
}

// Only the read handle set (the write queue could not be made, the peer's read queue was
// there): a second open is refused all the same.
TEST_F(AppQueues, SecondOpenIsRefusedWithOnlyTheReadHandle)
{
    struct mq_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.mq_maxmsg = 32;
    attributes.mq_msgsize = 14;
    mqd_t made = mq_open(("/" + prefix + "VOICE_DVR_Q").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, &attributes);
    ASSERT_NE(made, (mqd_t)-1);
    mq_close(made);
    // No room for a new queue: the write queue is not made; the existing one still opens.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_MSGQUEUE, &saved), 0);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_MSGQUEUE, &none), 0);
    StderrCapture capture;
    BeginStderrCapture(&capture, dir);
    EXPECT_EQ(OpenAppQueues(), 0);
    std::string text = EndStderrCapture(&capture);
    ASSERT_EQ(setrlimit(RLIMIT_MSGQUEUE, &saved), 0);
    ASSERT_EQ(text, std::string(kWriteText) + kReadText) << "the read queue already existed";
    EXPECT_EQ(Send(0), 0) << "no write handle";
    ASSERT_EQ(RunPeer({"--send-stop"}), 0);
    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(PollStopRequest(stop), 1) << "the read handle is set";

    ASSERT_EQ(RunPeer({"--send-stop"}), 0);
    BeginStderrCapture(&capture, dir);
    EXPECT_EQ(OpenAppQueues(), -1);
    EXPECT_EQ(EndStderrCapture(&capture), "");
    EXPECT_EQ(Send(0), 0) << "nothing was created";
    EXPECT_EQ(PollStopRequest(stop), 1) << "the read handle is the one of the first open";
}

// The peer made both queues first, with sizes of its own: the texts appear, the queues work.
TEST_F(AppQueues, QueuesThePeerMadeStillWork)
{
    struct mq_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.mq_maxmsg = 10;
    attributes.mq_msgsize = 64;
    for (const char* name : {"VOICE_MSG_Q", "VOICE_DVR_Q"}) {
        mqd_t made = mq_open(("/" + prefix + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, &attributes);
        ASSERT_NE(made, (mqd_t)-1) << name;
        mq_close(made);
    }

    StderrCapture capture;
    BeginStderrCapture(&capture, dir);
    ASSERT_EQ(OpenAppQueues(), 0);
    EXPECT_EQ(EndStderrCapture(&capture), std::string(kWriteText) + kReadText);

    ASSERT_EQ(Send(21), 1);
    ASSERT_EQ(RunPeer({"--stop-after", "1", "--timeout-ms", "5000"}), 0);
    ASSERT_EQ(peerLines.size(), 1u);
    EXPECT_EQ(peerLines[0], "07 00 00 00 00 00 03 00 00 00 00 00 00 00  ChannelDisplay value=0 channel=3 onoff=0  turn off channel 4");
    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(PollStopRequest(stop), 1);
}

// No queue can be made (a name POSIX refuses): both texts, and nothing is ever sent or read.
TEST_F(AppQueues, WithoutQueuesSendsAndPollsReturnZero)
{
    setenv("MSGQ_PREFIX", "no/such/", 1);
    StderrCapture capture;
    BeginStderrCapture(&capture, dir);
    ASSERT_EQ(OpenAppQueues(), 0);
    EXPECT_EQ(EndStderrCapture(&capture), std::string(kWriteText) + kReadText);
    EXPECT_EQ(Send(0), 0);
    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(PollStopRequest(stop), 0);
    EXPECT_EQ(CloseAppQueues(), 0);
}

// scope-peer's own ways to end: a time-out without messages, a stop on request, a signal.
TEST_F(AppQueues, ScopePeerTimesOutAndPostsStopsOnRequestAndOnSignal)
{
    ASSERT_EQ(OpenAppQueues(), 0);
    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(RunPeer({"--timeout-ms", "100"}), 1);
    EXPECT_EQ(PollStopRequest(stop), 0);
    EXPECT_EQ(RunPeer({"--send-stop"}), 0);
    EXPECT_EQ(PollStopRequest(stop), 1);
    EXPECT_EQ(RunPeer({"--stop-after", "0"}), 2);

    // Once it has printed a message it is surely reading; then it is asked to end.
    ASSERT_EQ(Send(26), 1);
    pid_t peer = Spawn({SCOPE_PEER_PATH}, {"MSGQ_PREFIX=" + prefix}, dir + "/peer.out", dir + "/peer.err");
    for (int i = 0; i < 500 && ReadText(dir + "/peer.out").empty(); i++)
        usleep(10000);
    EXPECT_NE(ReadText(dir + "/peer.out").find("clear display"), std::string::npos);
    kill(peer, SIGTERM);
    EXPECT_EQ(WaitExit(peer), 0);
    EXPECT_EQ(PollStopRequest(stop), 1);
}
