// Helpers of the foundation tests: temporary folders, per-test queue names, child processes
// with their output in files, and the standard error of this process caught for a while.
#ifndef FOUNDATION_TEST_SUPPORT_H
#define FOUNDATION_TEST_SUPPORT_H

#include <sys/types.h>

#include <string>
#include <vector>

// A fresh folder under /tmp; RemoveTree takes it away again.
std::string MakeTempDir();
void RemoveTree(const std::string& path);

std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, size_t count);
long FileSize(const std::string& path);     // -1 when missing

// A MSGQ_PREFIX of its own for one test: the run's root (MSGQ_PREFIX_ROOT), the test's name and
// this process's id.
std::string UniquePrefix(const std::string& testName);
// Removes "VOICE_MSG_Q" and "VOICE_DVR_Q" of the prefix.
void RemoveQueues(const std::string& prefix);

// Starts a program with stdout and stderr going to outPath and errPath. env holds "NAME=value"
// settings on top of this process's environment; a bare "NAME" removes that variable.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& outPath, const std::string& errPath);
// The exit code of a child, 128 + the signal when a signal ended it.
int WaitExit(pid_t pid);

// Standard error (descriptor 2) of this process goes to a file between Begin and End.
struct StderrCapture {
    int savedFd = -1;
    std::string path;
};
void BeginStderrCapture(StderrCapture* capture, const std::string& dir);
std::string EndStderrCapture(StderrCapture* capture);

#endif
