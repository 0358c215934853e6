// Helpers of the foundation tests; see test_support.h.
#include "test_support.h"

#include <fcntl.h>
#include <mqueue.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../queue_root.h"

// The environment of this process, which Spawn copies before applying changes.
extern char** environ;

std::string MakeTempDir()
{
    // mkdtemp fills in the six X's in place; on failure the result is an empty string, which
    // RemoveTree then skips.
    char pattern[] = "/tmp/foundation_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) : std::string();
}

void RemoveTree(const std::string& path)
{
    // Errors are ignored so that cleanup never throws, and an empty path is skipped so that
    // remove_all is never handed "".
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const std::string& path, size_t count)
{
    // The file is truncated first, so it ends with exactly count bytes of 'x' even if it existed
    // before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(count, 'x');
    out.write(block.data(), (std::streamsize)block.size());
}

long FileSize(const std::string& path)
{
    struct stat info;
    // -1 for a path that does not exist, which the tests use to show that nothing was created.
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

std::string UniquePrefix(const std::string& testName)
{
    // The test name and process id keep names apart between tests and between concurrent runs, and
    // the trailing underscore separates them from the queue name added after.
    return std::string(TestQueueRoot()) + "found_" + testName + "_" + std::to_string(getpid()) + "_";
}

void RemoveQueues(const std::string& prefix)
{
    // Unlinks both queue names the tests use; the results are ignored because a test may not have
    // made either queue.
    mq_unlink(("/" + prefix + "VOICE_MSG_Q").c_str());
    mq_unlink(("/" + prefix + "VOICE_DVR_Q").c_str());
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& outPath, const std::string& errPath)
{
    // Later settings of a name replace earlier ones.
    std::vector<std::string> environment;
    // The child gets a copy of this environment with each change applied in order. "NAME=value"
    // replaces every NAME entry, while a bare "NAME" with no '=' only removes it; for example
    // {"PROBE_RUN_RESULT"} unsets that variable.
    for (char** entry = environ; *entry != nullptr; entry++)
        environment.push_back(*entry);
    for (const std::string& change : env) {
        std::string name = change.substr(0, change.find('='));
        for (size_t i = 0; i < environment.size();) {
            if (environment[i].substr(0, environment[i].find('=')) == name)
                environment.erase(environment.begin() + (long)i);
            else
                i++;
        }
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }

    // The c_str pointers stay valid because argv and environment are not changed again before
    // posix_spawn returns.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& setting : environment)
        envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to the given files, truncated; its stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program. Failure gives
    // -1, which WaitExit turns into -1 too.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    // -1 for a bad pid or a failed wait, the exit status after a normal exit, and 128 plus the
    // signal number after death by a signal; for example signal 6 gives 134.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void BeginStderrCapture(StderrCapture* capture, const std::string& dir)
{
    capture->path = dir + "/stderr.txt";
    // Flushing first sends output buffered before the capture to the real stderr; the saved
    // descriptor is what EndStderrCapture restores.
    fflush(stderr);
    capture->savedFd = dup(2);
    int fd = open(capture->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
}

std::string EndStderrCapture(StderrCapture* capture)
{
    // The flush puts everything written during the capture into the file before it is read.
    // savedFd is set to -1 so that a second call restores nothing.
    fflush(stderr);
    if (capture->savedFd >= 0) {
        dup2(capture->savedFd, 2);
        close(capture->savedFd);
        capture->savedFd = -1;
    }
    return ReadText(capture->path);
}
