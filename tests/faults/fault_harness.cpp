// The fault tests' harness: speech from flite (made as for the other whole-process tests), the
// recognizer as a child process fed through a FIFO, the test's own ends of the queues, the
// statistics file.
#include "fault_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../queue_root.h"
#include "../spoken_session.h"

// Launch copies the test process's own environment from this into the child's.
extern char** environ;

namespace faults {

// Used for the group id as well as the user id.
static const uid_t kUnprivileged = 65534;   // "nobody"

std::string Quote(const std::string& text)
{
    return ::Quote(text);
}

bool Shell(const std::string& command)
{
    return ::Shell(command);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL) return bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}

long NowMs()
{
    return ::NowMs();
}

static void SleepMs(long ms)
{
    // For example, 1250 ms becomes 1 s and 250000000 ns.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

std::vector<int16_t> Speech(const std::string& text, const std::string& voice)
{
    std::vector<int16_t> samples = ::Speech(text, voice, FAULTS_AUDIO_CACHE);
    EXPECT_FALSE(samples.empty()) << "no audio for \"" << text << "\"";
    return samples;
}

std::vector<int16_t> Silence(uint32_t ms)
{
    // The product is taken in size_t, so long pauses do not overflow 32 bits. The division
    // truncates.
    return std::vector<int16_t>((size_t)ms * kRate / 1000, 0);
}

std::vector<int16_t> Utterance(const std::string& text, const std::string& voice)
{
    // Every utterance is preceded by 800 ms of silence.
    std::vector<int16_t> samples = Silence(800);
    std::vector<int16_t> spoken = Speech(text, voice);
    samples.insert(samples.end(), spoken.begin(), spoken.end());
    return samples;
}

// ---- Feeder

void Feeder::Start(const std::string& fifoPath)
{
    // Set before the thread starts, because Run opens it at once.
    fifo = fifoPath;
    thread = std::thread(&Feeder::Run, this);
}

void Feeder::Feed(const std::vector<int16_t>& samples)
{
    std::lock_guard<std::mutex> guard(lock);
    // Chunks are written whole in the order queued, each copied in here.
    pending.push_back(samples);
    changed.notify_all();
}

bool Feeder::WaitFed(int waitMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // busy covers a chunk already taken off the queue but still being written, so an empty queue
    // alone does not count as fed. Returns false on timeout; true once all is written or the
    // feeder has quit.
    return changed.wait_for(guard, std::chrono::milliseconds(waitMs),
                            [this] { return quit || (pending.empty() && !busy); });
}

bool Feeder::WaitQuiet(uint32_t ms, int waitMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // quietChunks counts 100 ms silent ticks. The wait is rounded down to whole ticks: 250 ms
    // waits for 2 more.
    uint64_t until = quietChunks + ms / 100;
    return changed.wait_for(guard, std::chrono::milliseconds(waitMs),
                            [this, until] { return quit || quietChunks >= until; }) &&
           !quit;
}

void Feeder::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // quit is set under the lock so Run sees it at its next check; join then waits for any
        // write in progress.
        quit = true;
        changed.notify_all();
    }
    if (thread.joinable()) thread.join();
}

static int WriteAll(int fd, const std::vector<int16_t>& samples)
{
    const char* bytes = (const char*)samples.data();
    size_t left = samples.size() * sizeof(int16_t);
    while (left > 0) {
        ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 or an error other than EINTR ends feeding. SIGPIPE is ignored in SetUp, so
        // a reader that has gone gives an error here instead of killing the test process.
        if (n <= 0) return 1;
        bytes += n;
        left -= (size_t)n;
    }
    return 0;
}

void Feeder::Run()
{
    // The reader may never come (a start that fails before opening its audio): no blocking open.
    int fd = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (quit) break;
        }
        // A non-blocking open of a FIFO for writing fails with ENXIO while no reader has it open.
        // This retries every 10 ms until the reader comes, quit is set, or another error occurs.
        // In the last case fd stays -1 and the loop below ends at once.
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO) break;
        SleepMs(10);
    }
    // Writes block again from here, so feeding keeps pace with the reader.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // While nothing is queued, 100 ms of silence is written and then 100 ms slept, so the reader
    // hears silence at roughly real time.
    const std::vector<int16_t> tick = Silence(100);
    for (;;) {
        std::vector<int16_t> chunk;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (quit || fd < 0) break;
            if (!pending.empty()) {
                // busy is set under the same lock that took the chunk, so WaitFed never sees an
                // empty queue with this chunk still unwritten.
                chunk.swap(pending.front());
                pending.pop_front();
                busy = true;
            }
        }
        // Written outside the lock, so Feed and the waits are not held up by a blocking write.
        int failed = WriteAll(fd, chunk.empty() ? tick : chunk);
        if (chunk.empty()) SleepMs(100);
        std::lock_guard<std::mutex> guard(lock);
        busy = false;
        // Only silent ticks that were fully written count towards WaitQuiet.
        if (chunk.empty() && !failed) quietChunks++;
        changed.notify_all();
        if (failed) break;      // the reader is gone
    }
    if (fd >= 0) close(fd);
    std::lock_guard<std::mutex> guard(lock);
    // On any exit the feeder is marked quit and its queue dropped. Waiters wake: WaitFed returns
    // true and WaitQuiet false.
    quit = true;
    pending.clear();
    changed.notify_all();
}

// ---- Recognizer

void Recognizer::SetUp()
{
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/tessaline_faults_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The unprivileged runs must reach their working folder, FIFO and configuration.
    chmod(dir.c_str(), 0777);
    root = dir + "/root";
    flash = root + "/Tamrose Flash";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    queuePrefix = std::string(TestQueueRoot()) + "faults" + info->name() + std::to_string(getpid()) + "_";

    // Made before the start with the recognizer's sizes, open to any user.
    struct mq_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.mq_maxmsg = 32;
    attr.mq_msgsize = 14;
    // umask 0 lets the 0666 mode apply in full; the old mask is restored right after.
    mode_t old = umask(0);
    // Both queues are non-blocking. Receive drains msgQ until mq_receive fails, and PostStop fails
    // instead of waiting when dvrQ is full.
    msgQ = mq_open(QueueName("VOICE_MSG_Q").c_str(), O_RDONLY | O_CREAT | O_NONBLOCK, 0666, &attr);
    dvrQ = mq_open(QueueName("VOICE_DVR_Q").c_str(), O_WRONLY | O_CREAT | O_NONBLOCK, 0666, &attr);
    umask(old);
    ASSERT_NE(msgQ, (mqd_t)-1) << strerror(errno);
    ASSERT_NE(dvrQ, (mqd_t)-1) << strerror(errno);
}

void Recognizer::TearDown()
{
    // The recognizer is killed before the feeder stops. With the reader gone, a write blocked on a
    // full FIFO fails, and the feeder thread can be joined.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        pid = -1;
    }
    feeder.Stop();
    // Checked after the child has ended, so its whole output is in output.txt.
    ExpectNoSanitizerReport();
    if (msgQ != (mqd_t)-1) mq_close(msgQ);
    if (dvrQ != (mqd_t)-1) mq_close(dvrQ);
    mq_unlink(QueueName("VOICE_MSG_Q").c_str());
    mq_unlink(QueueName("VOICE_DVR_Q").c_str());
    // Gives write permission back to the owner everywhere, so that rm -rf can remove folders that
    // a test left without it.
    Shell("chmod -R u+w " + Quote(dir) + " 2>/dev/null");
    if (!HasFailure()) {
        Shell("rm -rf " + Quote(dir));
    } else {
        fprintf(stderr, "kept %s; recognizer output:\n%s\n", dir.c_str(), Output().c_str());
    }
}

std::string Recognizer::QueueName(const char* name) const
{
    return "/" + queuePrefix + name;
}

void Recognizer::InstallInstrument(const std::vector<std::string>& ownCopies)
{
    ASSERT_TRUE(Shell("cp -rs " + Quote(std::string(FAULTS_SOURCE_DIR) + "/instrument/System") + " " +
                      Quote(root + "/System")));
    for (const std::string& file : ownCopies) {
        std::string path = root + "/System/" + file;
        // Replaces the symbolic link with a real copy of its target, so a test can change that
        // file without touching the source tree.
        ASSERT_TRUE(Shell("cp --remove-destination \"$(readlink -f " + Quote(path) + ")\" " + Quote(path)))
            << file;
    }
}

static void Launch(Recognizer* r, const std::string& alsaConfig, const std::vector<std::string>& args, bool asUser)
{
    // Dropping to the unprivileged user is only possible as root. Otherwise the run goes on as the
    // current user.
    asUser = asUser && geteuid() == 0;
    std::string program = FAULTS_TESSALINE;
    if (asUser) {
        // Copies that the unprivileged user can read wherever the build tree lies.
        program = r->dir + "/tessaline";
        ASSERT_TRUE(Shell("cp " + Quote(FAULTS_TESSALINE) + " " + Quote(program) + " && chmod 0755 " + Quote(program)));
        // Replaces the links with dereferenced copies, readable by every user, because the links
        // point into the build tree.
        ASSERT_TRUE(Shell("cp -rL --remove-destination " + Quote(r->root + "/System") + " " + Quote(r->root + "/System.copy") +
                          " && rm -rf " + Quote(r->root + "/System") + " && mv " + Quote(r->root + "/System.copy") + " " +
                          Quote(r->root + "/System") + " && chmod -R a+rX " + Quote(r->root + "/System")));
    }
    // Everything the child needs is made before the fork: the feeder thread runs, so the child
    // may only make async-signal-safe calls.
    std::vector<std::string> env;
    const char* asan = getenv("ASAN_OPTIONS");
    const char* lsan = getenv("LSAN_OPTIONS");
    for (char** e = environ; *e != NULL; e++) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // These five keys are dropped here and set again below, so each appears exactly once.
        if (key != "INSTRUMENT_ROOT" && key != "MSGQ_PREFIX" && key != "ALSA_CONFIG_PATH" && key != "ASAN_OPTIONS" &&
            key != "LSAN_OPTIONS")
            env.push_back(entry);
    }
    env.push_back("INSTRUMENT_ROOT=" + r->root);
    env.push_back("MSGQ_PREFIX=" + r->queuePrefix);
    env.push_back("ALSA_CONFIG_PATH=" + alsaConfig);
    // Whole stacks for LeakSanitizer through PocketSphinx, which has no frame pointers, so that
    // its suppressions can match (tests/lsan.supp).
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != NULL && *asan ? std::string(asan) + ":" : "") +
                  "fast_unwind_on_malloc=0");
    // An LSAN_OPTIONS set in the test's environment is used unchanged, without the default
    // suppressions file.
    env.push_back(std::string("LSAN_OPTIONS=") +
                  (lsan != NULL ? std::string(lsan) : "suppressions=" FAULTS_SOURCE_DIR "/tests/lsan.supp"));
    std::vector<char*> envp;
    // The pointers point into env and words, which stay alive in this frame until the fork; the
    // child gets its own copy of them.
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(NULL);
    std::vector<std::string> words = {"tessaline"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(NULL);
    std::string output = r->dir + "/output.txt";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child only chdirs, opens, dups, drops privileges, and execs or exits.
    if (child == 0) {
        if (chdir(r->dir.c_str()) != 0) _exit(127);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        if (asUser) {
            // The groups and group id are changed first, since after setuid the process no longer
            // has the right to change them. Exit code 126 marks this failure, 127 a failed chdir
            // or exec.
            if (setgroups(0, NULL) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0) _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    r->pid = child;
}

void Recognizer::Start(const std::vector<std::string>& args, bool asUser)
{
    std::string fifo = dir + "/in.fifo";
    // The mode given to mkfifo is reduced by the umask, hence the chmod after it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0) << strerror(errno);
    chmod(fifo.c_str(), 0666);
    std::string config = dir + "/asound.conf";
    FILE* f = fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The default ALSA device is the file plugin: it captures from the FIFO as raw data and writes
    // playback to /dev/null through a null device.
    fprintf(f,
            "pcm.faults_null { type null }\n"
            "pcm.!default { type file; slave.pcm \"faults_null\"; file \"/dev/null\"; infile \"%s\"; format \"raw\" }\n",
            fifo.c_str());
    fclose(f);
    chmod(config.c_str(), 0644);
    // The feeder starts first and waits in its open loop until the recognizer opens the FIFO.
    feeder.Start(fifo);
    Launch(this, config, args, asUser);
}

void Recognizer::StartOnFile(const std::vector<int16_t>& samples, const std::vector<std::string>& args)
{
    std::string raw = dir + "/in.raw";
    FILE* f = fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The samples are written in host byte order and read straight from the file, with no feeder
    // involved.
    fwrite(samples.data(), sizeof(int16_t), samples.size(), f);
    fclose(f);
    StartWithAlsaConfig("pcm.faults_null { type null }\n"
                        "pcm.!default { type file; slave.pcm \"faults_null\"; file \"/dev/null\"; infile \"" +
                            raw + "\"; format \"raw\" }\n",
                        args);
}

void Recognizer::StartWithAlsaConfig(const std::string& configText, const std::vector<std::string>& args)
{
    std::string config = dir + "/asound.conf";
    FILE* f = fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(configText.c_str(), f);
    fclose(f);
    // Always run as the current user, with no feeder.
    Launch(this, config, args, false);
}

bool Recognizer::Receive(size_t count, int waitMs)
{
    long until = NowMs() + waitMs;
    for (;;) {
        char buffer[64];
        ssize_t n;
        // Drains every message already waiting. The 64-byte buffer is larger than the queue's
        // message size of 14. Shorter messages are zero-padded in m.
        while ((n = mq_receive(msgQ, buffer, sizeof buffer, NULL)) >= 0) {
            EXPECT_EQ(n, 14) << "a message of " << n << " bytes";
            Message m{};
            memcpy(m.data(), buffer, n < 14 ? (size_t)n : 14);
            messages.push_back(m);
        }
        // Checked after draining, so more than count messages may be collected. Reaching count
        // returns true even past the deadline.
        if (messages.size() >= count) return true;
        if (NowMs() >= until) return false;
        SleepMs(20);
    }
}

long Recognizer::Waiting()
{
    struct mq_attr attr;
    if (mq_getattr(msgQ, &attr) != 0) return -1;
    // The number of messages still waiting, or -1 if the attributes cannot be read.
    return attr.mq_curmsgs;
}

std::vector<uint16_t> Recognizer::Records()
{
    std::vector<uint8_t> bytes = ReadFile(flash + "/voice/results.bin");
    std::vector<uint16_t> records;
    // Byte pairs read as little-endian records; a trailing odd byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) records.push_back((uint16_t)(bytes[i] | (bytes[i + 1] << 8)));
    return records;
}

bool Recognizer::WaitForRecords(size_t count, int waitMs)
{
    long until = NowMs() + waitMs;
    // Rereads the whole file every 20 ms until it holds count records or the time is up.
    while (Records().size() < count) {
        if (NowMs() >= until) return false;
        SleepMs(20);
    }
    return true;
}

bool Recognizer::Exited(int waitMs)
{
    long until = NowMs() + waitMs;
    // Returns true at once when no child is running. A child killed by a signal gets 128 plus the
    // signal number.
    while (pid > 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (NowMs() >= until) return false;
        SleepMs(20);
    }
    return true;
}

void Recognizer::PostStop()
{
    EXPECT_EQ(mq_send(dvrQ, "stop", 4, 0), 0) << strerror(errno);
}

std::string Recognizer::Output()
{
    std::vector<uint8_t> bytes = ReadFile(dir + "/output.txt");
    return std::string(bytes.begin(), bytes.end());
}

void Recognizer::ExpectNoSanitizerReport()
{
    std::string output = Output();
    // stdout and stderr both go to output.txt, so any sanitizer report ends up there.
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

}  // namespace faults
