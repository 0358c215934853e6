// Common ground of the recognizer core's unit tests: an instrument root and queues of the test's
// own, the process-wide state and the test kit back at the start, and the peer's side of the
// two queues.
#ifndef CORE_FIXTURE_H
#define CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ce_msgqueue.h"
#include "testkit.h"

// The three Listening messages as they arrive on the queue.
extern const char* const kHello;
extern const char* const kGoodbye;
extern const char* const kRejection;

std::string HexBytes(const std::vector<uint8_t>& bytes);

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every message waiting on "VOICE_MSG_Q", taken off it, as hex texts.
    std::vector<std::string> Messages();
    // Puts one message on "VOICE_DVR_Q", as the oscilloscope application does to stop us.
    void PostStop();
    // The statistics file's bytes as hex ("" when it is empty or missing).
    std::string Records();
    bool StatisticsFileExists();
    void RemoveStatisticsFile();
    void RemoveStatisticsFolder();
    // Contents of a file in the test's own folder (the working folder during the test).
    std::vector<uint8_t> FileBytes(const std::string& name);
    bool FileExists(const std::string& name);

    std::string root_;
    std::string prefix_;

private:
    std::string HostPath(const char* instrumentPath);
    HANDLE peerReader_ = nullptr;
    HANDLE peerWriter_ = nullptr;
    std::string savedCwd_;
};

#endif
