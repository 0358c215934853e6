// tessaline on a live input, as on a desktop: a PulseAudio server of the test's own plays a spoken
// session into a null sink in real time, and the recognizer hears the sink's monitor through
// ALSA's pulse plugin as its default input. A live input runs whether or not anyone reads it, so
// this is where audio lost between two captures shows: the dumps must hold the played audio
// without a sample missing or repeated at any utterance boundary.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../queue_root.h"
#include "../spoken_session.h"

namespace {

const uint32_t kRate = 22050;
const int kWaitMs = 90000;          // generous: the sanitizer build is slower
const size_t kLocateSamples = 2205; // 100 ms: with the dither, found in one place only

bool WriteSamples(const std::string& path, const std::vector<int16_t>& samples)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == NULL) {
        return false;
    }
    bool ok = true;
    for (int16_t s : samples) {
        uint8_t pair[2] = {(uint8_t)(s & 0xFF), (uint8_t)((s >> 8) & 0xFF)};
        ok = ok && fwrite(pair, 1, 2, f) == 2;
    }
    return fclose(f) == 0 && ok;
}

// One utterance in the voice of the whole session.
std::vector<int16_t> Speech(const std::string& text)
{
    return ::Speech(text, "slt", LIVE_AUDIO_CACHE);
}

// Forks a child that dies with the test process, so that nothing it starts outlives a test
// that is killed. Returns the child's pid, 0 in the child.
pid_t ForkTied()
{
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
    }
    return pid;
}

// Ends a child of ours by its pid: politely first, then for good.
void EndChild(pid_t* pPid)
{
    if (*pPid <= 0) return;
    kill(*pPid, SIGTERM);
    for (int i = 0; i < 50; i++) {
        if (waitpid(*pPid, NULL, WNOHANG) == *pPid) {
            *pPid = -1;
            return;
        }
        usleep(100000);
    }
    kill(*pPid, SIGKILL);
    waitpid(*pPid, NULL, 0);
    *pPid = -1;
}

// Where the end of each dump lies against the beginning of the next, in the played audio.
struct Continuity {
    std::vector<long> gaps;         // samples missing (or, below 0, repeated) at each boundary
    std::string faults;             // dumps not found, or not equal to what was played
};

// Where needle[0..n) first lies in hay; -1 when it is not there.
long Find(const std::vector<int16_t>& hay, const int16_t* needle, size_t n)
{
    if (n == 0 || hay.size() < n) return -1;
    for (size_t at = 0; at + n <= hay.size(); at++) {
        if (hay[at] == needle[0] && memcmp(&hay[at], needle, n * sizeof(int16_t)) == 0) {
            return (long)at;
        }
    }
    return -1;
}

// The played audio followed by the silence of the sink after it.
int16_t PlayedAt(const std::vector<int16_t>& played, long at)
{
    return (at >= 0 && (size_t)at < played.size()) ? played[(size_t)at] : 0;
}

// Lays the dumps on the played audio. The first is located by its end: what the sink gave out
// before playback had settled (silence, and the first few milliseconds of playback, which the
// server does not always pass on) is not looked at. The others are located each by its beginning, so a boundary where
// audio went missing or came twice shows as a gap; from the settling on, every dump must be the
// played audio sample for sample.
Continuity LayDumps(const std::vector<std::vector<int16_t>>& dumps, const std::vector<int16_t>& played)
{
    const long settled = kRate / 2;     // within the pause that opens the session
    std::vector<int16_t> sinkOutput = played;
    sinkOutput.resize(played.size() + kLocateSamples, 0);     // a dump may begin just before the end
    Continuity c;
    long end = 0;       // where the dump before ended, in played samples
    for (size_t i = 0; i < dumps.size(); i++) {
        const std::vector<int16_t>& d = dumps[i];
        std::string name = "dump " + std::to_string(i + 1);
        long start;
        if (i == 0) {
            long at = d.size() >= kLocateSamples ? Find(played, d.data() + d.size() - kLocateSamples, kLocateSamples) : -1;
            if (at < 0) {
                c.faults += name + ": its end is not in the played audio; ";
                return c;
            }
            start = at + (long)kLocateSamples - (long)d.size();
        } else if (d.size() >= kLocateSamples && end + (long)kLocateSamples <= (long)played.size()) {
            start = Find(sinkOutput, d.data(), kLocateSamples);
            if (start < 0) {
                c.faults += name + ": not found in the played audio; ";
                return c;
            }
            c.gaps.push_back(start - end);
        } else {
            start = end;    // in the silence after playback: it can only be checked in place
        }
        long from = std::max(start, settled);
        for (long at = from; at < start + (long)d.size(); at++) {
            if (d[(size_t)(at - start)] != PlayedAt(played, at)) {
                c.faults += name + ": differs from the played audio at played sample " + std::to_string(at) + "; ";
                break;
            }
        }
        end = start + (long)d.size();
    }
    return c;
}

std::string DescribeGaps(const std::vector<long>& gaps)
{
    std::string text;
    for (long g : gaps) {
        char one[32];
        snprintf(one, sizeof one, "%.1f ", g * 1000.0 / kRate);
        text += one;
    }
    return text + "(ms)";
}

// A PulseAudio server of the test's own in a scratch folder, run as on a desktop: no default
// configuration, a null sink at the recognizer's rate, the native protocol for the clients. The
// runtime folder and HOME point into the scratch folder, so that no other server on the machine
// (another run of this test among them) is seen or touched; it is ended by its pid.
struct LiveInput : ::testing::Test {
    std::string dir;
    std::string root;
    std::string queuePrefix;
    mqd_t msgQ = (mqd_t)-1;
    mqd_t dvrQ = (mqd_t)-1;
    pid_t server = -1;
    pid_t recognizer = -1;
    pid_t player = -1;
    int exitCode = -1;
    std::vector<Message> messages;

    void SetUp() override
    {
        char tmpl[] = "/tmp/tessaline_live_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        root = dir + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_TRUE(Shell("cp -rs " + Quote(std::string(LIVE_SOURCE_DIR) + "/instrument/System") + " "
                          + Quote(root + "/System")));
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        queuePrefix = std::string(TestQueueRoot()) + "live" + info->name() + std::to_string(getpid()) + "_";
        struct mq_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.mq_maxmsg = 32;
        attr.mq_msgsize = 14;
        msgQ = mq_open(QueueName("VOICE_MSG_Q").c_str(), O_RDONLY | O_CREAT, 0600, &attr);
        ASSERT_NE(msgQ, (mqd_t)-1) << strerror(errno);
        dvrQ = mq_open(QueueName("VOICE_DVR_Q").c_str(), O_WRONLY | O_CREAT | O_NONBLOCK, 0600, &attr);
        ASSERT_NE(dvrQ, (mqd_t)-1) << strerror(errno);
        StartServer();
    }

    void TearDown() override
    {
        EndChild(&recognizer);
        EndChild(&player);
        EndChild(&server);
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

    std::string QueueName(const char* name) const
    {
        return "/" + queuePrefix + name;
    }

    void StartServer()
    {
        // For the server and every client this process starts (pactl, paplay, the recognizer's
        // pulse plugin): the server's socket, state and cookie in the scratch folder; clients
        // that go to this server only, and never start one of their own.
        std::string runtime = dir + "/pulse";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        std::string clientConf = dir + "/client.conf";
        ASSERT_TRUE(Shell("printf 'autospawn = no\\n' > " + Quote(clientConf)));
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        setenv("PULSE_STATE_PATH", runtime.c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", clientConf.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + runtime + "/native").c_str(), 1);

        std::string log = "--log-target=file:" + dir + "/pulse.log";
        server = ForkTied();
        ASSERT_GE(server, 0);
        if (server == 0) {
            int out = open((dir + "/pulse.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
                close(out);
            }
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                   "--disallow-exit", log.c_str(), "-L", "module-null-sink sink_name=scope rate=22050 channels=1",
                   "-L", "module-native-protocol-unix", (char*)NULL);
            _exit(127);
        }
        long until = NowMs() + 20000;
        while (!Shell("pactl info >/dev/null 2>&1")) {
            ASSERT_NE(waitpid(server, NULL, WNOHANG), server) << "pulseaudio ended; see " << dir << "/pulse.out";
            ASSERT_LT(NowMs(), until) << "pulseaudio did not answer";
            usleep(100000);
        }
        ASSERT_TRUE(Shell("pactl set-default-sink scope && pactl set-default-source scope.monitor"));
    }

    // Starts tessaline with the given arguments; its default input is the sound server.
    void StartRecognizer(const std::vector<std::string>& args)
    {
        std::string conf = dir + "/asound.conf";
        ASSERT_TRUE(Shell("printf 'pcm.!default { type pulse }\\nctl.!default { type pulse }\\n' > " + Quote(conf)));
        recognizer = ForkTied();
        ASSERT_GE(recognizer, 0);
        if (recognizer == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("INSTRUMENT_ROOT", root.c_str(), 1);
            setenv("MSGQ_PREFIX", queuePrefix.c_str(), 1);
            setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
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
            execv(LIVE_TESSALINE, argv.data());
            _exit(127);
        }
    }

    // Plays raw 22050 Hz mono samples into the null sink, in real time.
    void Play(const std::string& raw)
    {
        player = ForkTied();
        ASSERT_GE(player, 0);
        if (player == 0) {
            execlp("paplay", "paplay", "--raw", "--rate=22050", "--channels=1", "--format=s16le", raw.c_str(),
                   (char*)NULL);
            _exit(127);
        }
    }

    bool RecognizerGone()
    {
        int status = 0;
        if (recognizer > 0 && waitpid(recognizer, &status, WNOHANG) == recognizer) {
            recognizer = -1;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return recognizer <= 0;
    }

    // Takes messages off "VOICE_MSG_Q" for up to waitMs: until `count` have come, or, with
    // count 0, until the recognizer has exited and the queue is drained.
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
            if (count > 0 && messages.size() >= count) return;
            if (RecognizerGone() && n < 0) return;
        }
    }
};

TEST_F(LiveInput, CommandsArriveInOrderAndTheDumpsMeetSampleForSample)
{
    // Short pauses, as a user gives commands one after the other: each capture ends a little
    // before the next utterance begins.
    const struct { const char* text; Message message; } said[] = {
        {"hello oscilloscope", Msg(0, 0)},
        {"select channel two", Msg(1, 1)},
        {"zoom in", Msg(4, 1)},
        {"turn on channel three", Msg(7, 0, 2, 1)},
        {"move left", Msg(3, 0)},
        {"trigger level up", Msg(6, 1)},
        {"zoom out", Msg(4, 0)},
        {"goodbye oscilloscope", Msg(0, 1)},
    };
    std::vector<int16_t> played((size_t)kRate, 0);
    std::vector<Message> expected;
    for (const auto& s : said) {
        std::vector<int16_t> speech = Speech(s.text);
        ASSERT_FALSE(speech.empty()) << "no audio for \"" << s.text << "\"";
        played.insert(played.end(), speech.begin(), speech.end());
        played.resize(played.size() + (size_t)kRate * 600 / 1000, 0);
        expected.push_back(s.message);
    }
    played.resize(played.size() + (size_t)kRate, 0);
    // A few LSB of noise over everything, so that any stretch, silence too, is found in one place.
    uint32_t seed = 12345;
    for (int16_t& s : played) {
        seed = seed * 1103515245u + 12345u;
        int v = s + (int)((seed >> 16) % 7) - 3;
        s = (int16_t)std::min(32767, std::max(-32768, v));
    }
    std::string raw = dir + "/played.raw";
    ASSERT_TRUE(WriteSamples(raw, played));

    StartRecognizer({"enu", "p"});
    // Play once audio flows: the first capture's dump file has had its first fetch.
    long until = NowMs() + kWaitMs;
    struct stat st;
    while (stat((dir + "/p_1.pcm").c_str(), &st) != 0 || st.st_size == 0) {
        ASSERT_FALSE(RecognizerGone()) << "the recognizer ended with " << exitCode;
        ASSERT_LT(NowMs(), until) << "no capture started";
        usleep(20000);
    }
    Play(raw);
    Collect(expected.size(), kWaitMs);
    int status = 0;
    ASSERT_EQ(waitpid(player, &status, 0), player);
    player = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "paplay failed";
    ASSERT_EQ(mq_send(dvrQ, "stop", 4, 0), 0) << strerror(errno);
    Collect(0, kWaitMs);
    ASSERT_TRUE(RecognizerGone()) << "the recognizer did not exit in time";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(messages, expected) << Describe(messages);

    std::vector<std::vector<int16_t>> dumps;
    for (unsigned n = 1;; n++) {
        std::string path = dir + "/p_" + std::to_string(n) + ".pcm";
        if (access(path.c_str(), F_OK) != 0) break;
        dumps.push_back(ReadSamples(path));
    }
    ASSERT_GE(dumps.size(), expected.size());
    Continuity c = LayDumps(dumps, played);
    EXPECT_EQ(c.faults, "");
    EXPECT_EQ(c.gaps.size(), dumps.size() - 1) << "boundaries located";
    EXPECT_TRUE(std::all_of(c.gaps.begin(), c.gaps.end(), [](long g) { return g == 0; }))
        << "audio missing between captures: " << DescribeGaps(c.gaps);
}

}  // namespace
