// The fault tests' harness: synthesized speech, and tessaline as a child process in a scratch
// folder of its own (instrument root, ALSA configuration, queues under a prefix of its own),
// hearing audio that the test feeds through a FIFO at the pace the test chooses.
#ifndef FAULT_HARNESS_H
#define FAULT_HARNESS_H

#include <gtest/gtest.h>
#include <mqueue.h>
#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace faults {

const uint32_t kRate = 22050;
const int kWaitMs = 120000;     // generous: the sanitizer build is several times slower

typedef std::array<uint8_t, 14> Message;

// One utterance as 22050 Hz samples: made by flite once, kept in the build tree.
std::vector<int16_t> Speech(const std::string& text, const std::string& voice = "slt");
std::vector<int16_t> Silence(uint32_t ms);
// An utterance after a pause: what the tests feed for one spoken command.
std::vector<int16_t> Utterance(const std::string& text, const std::string& voice = "slt");

std::string Quote(const std::string& text);
bool Shell(const std::string& command);
std::vector<uint8_t> ReadFile(const std::string& path);
long NowMs();

// Writes audio into the FIFO that the recognizer's ALSA file source reads. What the test hands
// it goes in as fast as the recognizer takes it; when it has nothing, it feeds silence in real
// time, so that the recognizer's clock runs (it polls for the stop request on its ticks) without
// racing toward its two-minute listening limit.
struct Feeder {
    std::string fifo;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<int16_t>> pending;
    bool busy = false;          // a chunk from pending is being written
    bool quit = false;
    uint64_t quietChunks = 0;   // 100 ms pieces of silence written so far

    void Start(const std::string& fifoPath);
    void Feed(const std::vector<int16_t>& samples);
    // Until everything handed over so far sits in the pipe (or the reader is gone).
    bool WaitFed(int waitMs);
    // Until that much silence has gone in after what was handed over: the pipe holds about
    // 1.5 s, so the recognizer has taken what came before and heard the rest of it.
    bool WaitQuiet(uint32_t ms, int waitMs);
    void Stop();
    void Run();
};

// tessaline as a child process.
struct Recognizer : ::testing::Test {
    std::string dir;            // scratch folder: working folder of the child, kept on failure
    std::string root;           // its instrument root
    std::string flash;          // root + "/Tamrose Flash"
    std::string queuePrefix;
    mqd_t msgQ = (mqd_t)-1;     // the test's read end of "VOICE_MSG_Q" (made before the start)
    mqd_t dvrQ = (mqd_t)-1;
    pid_t pid = -1;
    int exitStatus = -1;        // exit code, or 128 + signal
    Feeder feeder;
    std::vector<Message> messages;

    void SetUp() override;
    void TearDown() override;

    std::string QueueName(const char* name) const;
    // The shipped instrument tree as links; each file named (under System/) is copied instead,
    // so that a test may damage it.
    void InstallInstrument(const std::vector<std::string>& ownCopies = {});
    // Starts the recognizer on the feeder's FIFO. asUser: run it as an unprivileged user, so that
    // file permissions hold also when the tests run as root (it then runs from copies of the
    // program and the instrument tree, which that user can surely read).
    void Start(const std::vector<std::string>& args, bool asUser = false);
    // Starts it on a plain audio file, read as fast as it goes.
    void StartOnFile(const std::vector<int16_t>& samples, const std::vector<std::string>& args);
    // Starts it with the given ALSA configuration text instead.
    void StartWithAlsaConfig(const std::string& config, const std::vector<std::string>& args);

    // Takes what has arrived on "VOICE_MSG_Q"; waits up to waitMs until `count` messages are
    // there in all.
    bool Receive(size_t count, int waitMs = kWaitMs);
    // Messages waiting on "VOICE_MSG_Q", not taken.
    long Waiting();
    std::vector<uint16_t> Records();
    bool WaitForRecords(size_t count, int waitMs = kWaitMs);
    bool Exited(int waitMs);
    bool Running() { return !Exited(0); }
    void PostStop();
    std::string Output();
    // The child's output holds no report of a sanitizer.
    void ExpectNoSanitizerReport();
};

}  // namespace faults

#endif
