// What the start tests share: a scratch folder, programs started with an environment and a
// working folder of their own and their output kept in files, tessaline's queues, and an ALSA
// configuration whose default input plays a raw file.
#ifndef TESTS_STARTUP_PROCESSES_H
#define TESTS_STARTUP_PROCESSES_H

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "queue_root.h"
#include "spoken_session.h"

extern char** environ;

static inline std::string MakeScratch()
{
    char pattern[] = "/tmp/startup.XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != NULL ? made : "";
}

static inline void RemoveScratch(const std::string& dir)
{
    if (dir.rfind("/tmp/startup.", 0) == 0)
        (void)system(("rm -rf '" + dir + "'").c_str());
}

static inline std::string ReadWhole(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

static inline bool WriteWhole(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == NULL)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
}

static inline bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One program run: what it is given, and what it left.
struct Child {
    std::vector<std::string> argv;
    std::vector<std::string> env;   // "NAME=value" on top of ours; the same names of ours are dropped
    std::string cwd;
    std::string out, err;           // files for its standard output and error
    pid_t pid = -1;
    int exitCode = -1;              // 128 + the signal when a signal ended it
};

static inline void StartChild(Child* c)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != NULL; e++) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& mine : c->env)
            replaced = replaced || mine.substr(0, mine.find('=')) == key;
        // The locale comes from the test alone.
        if (!replaced && key != "LANG" && key.rfind("LC_", 0) != 0)
            env.push_back(entry);
    }
    env.insert(env.end(), c->env.begin(), c->env.end());
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(NULL);
    for (std::string& a : c->argv)
        argv.push_back(&a[0]);
    argv.push_back(NULL);
    c->pid = fork();
    if (c->pid == 0) {
        int out = open(c->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(c->err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || (!c->cwd.empty() && chdir(c->cwd.c_str()) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

// Waits for the child's end; a child still running after waitMs is killed (exit code 128 + 9).
static inline void WaitChild(Child* c, long waitMs)
{
    if (c->pid <= 0)
        return;
    long until = NowMs() + waitMs;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(c->pid, &status, WNOHANG);
        if (done == c->pid)
            break;
        if (done < 0)
            return;
        if (NowMs() > until) {
            kill(c->pid, SIGKILL);
            waitpid(c->pid, &status, 0);
            break;
        }
        usleep(20000);
    }
    c->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    c->pid = -1;
}

// A queue prefix of this test process alone, under the run's queue root.
static inline std::string StartupQueuePrefix(const std::string& name)
{
    return std::string(TestQueueRoot()) + "startup_" + name + "_" + std::to_string(getpid()) + "_";
}

static inline void RemoveStartupQueues(const std::string& prefix)
{
    mq_unlink(("/" + prefix + "VOICE_MSG_Q").c_str());
    mq_unlink(("/" + prefix + "VOICE_DVR_Q").c_str());
}

// Posts a stop on the recognizer's VOICE_DVR_Q once it has made the queue. False when the
// queue never appeared within waitMs.
static inline bool PostStop(const std::string& prefix, long waitMs)
{
    std::string name = "/" + prefix + "VOICE_DVR_Q";
    long until = NowMs() + waitMs;
    mqd_t q;
    while ((q = mq_open(name.c_str(), O_WRONLY | O_NONBLOCK)) == (mqd_t)-1) {
        if (NowMs() > until)
            return false;
        usleep(20000);
    }
    char stop[14] = {0};
    bool sent = mq_send(q, stop, sizeof stop, 0) == 0;
    mq_close(q);
    return sent;
}

// An ALSA configuration in dir whose default capture input plays raw (22050 Hz mono S16_LE)
// and which has no other PCM, so that device 1 fails and the recognizer takes the default.
static inline std::string FileSourceConfig(const std::string& dir, const std::string& raw)
{
    std::string config = dir + "/asound-file.conf";
    WriteWhole(config, "pcm.startup_null { type null }\n"
                       "pcm.!default { type file; slave.pcm \"startup_null\"; file \"/dev/null\"; infile \"" +
                           raw + "\"; format \"raw\" }\n");
    return config;
}

// The environment every tessaline of these tests runs in: its own queues, instrument root and
// audio input, and whole stacks for LeakSanitizer in the sanitizer build (see tests/lsan.supp).
static inline std::vector<std::string> TessalineEnv(const std::string& prefix, const std::string& root,
                                                    const std::string& alsaConfig)
{
    return {"MSGQ_PREFIX=" + prefix, "INSTRUMENT_ROOT=" + root, "ALSA_CONFIG_PATH=" + alsaConfig,
            "ASAN_OPTIONS=fast_unwind_on_malloc=0",
            "LSAN_OPTIONS=suppressions=" STARTUP_SOURCE_DIR "/tests/lsan.supp"};
}

#endif
