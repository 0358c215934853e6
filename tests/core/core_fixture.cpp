// The recognizer core tests' fixture: each test gets its own instrument root (also its working
// folder, for dump files), its own queue names, fresh process-wide state and a fresh test kit.
#include "core_fixture.h"

#include <mqueue.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../queue_root.h"
#include "app_queues.h"
#include "audio_loop.h"
#include "ce_system.h"
#include "results.h"

namespace fs = std::filesystem;

// The Listening messages in the text form HexBytes makes, so a test can compare them directly with
// what Messages returns.
const char* const kHello = "00 00 00 00 00 00 00 00 00 00 00 00 00 00";
const char* const kGoodbye = "00 00 01 00 00 00 00 00 00 00 00 00 00 00";
const char* const kRejection = "00 00 02 00 00 00 00 00 00 00 00 00 00 00";

// Upper-case hex, two digits per byte, one space between bytes and none at either end; an empty
// vector gives "", which Records relies on for an empty or missing file.
std::string HexBytes(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%02X", b);
        if (!text.empty()) {
            text += " ";
        }
        text += byte;
    }
    return text;
}

// Up to 32 messages of at most 14 bytes each, the length of each Listening message; readAccess
// picks which end of the queue this handle is.
static MSGQUEUEOPTIONS PeerOptions(BOOL readAccess)
{
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 32, 14, readAccess};
    return options;
}

void CoreTest::SetUp()
{
    // Suite and test name, every non-alphanumeric turned to '_', plus the process id: each test,
    // and each parallel run of it, gets its own folder and queue names.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (!isalnum((unsigned char)c)) {
            c = '_';
        }
    }
    name += "_" + std::to_string(getpid());

    root_ = (fs::temp_directory_path() / ("core_" + name)).string();
    // Clears whatever an earlier run with the same name left behind.
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("INSTRUMENT_ROOT", root_.c_str(), 1);
    prefix_ = TestQueueRoot() + name + "_";
    // Set before OpenAppQueues so the application's queues and the peer's queues below carry this
    // test's prefix.
    setenv("MSGQ_PREFIX", prefix_.c_str(), 1);
    fs::create_directories(HostPath("\\Tamrose Flash\\voice"));

    // Saved so TearDown can leave the folder before deleting it.
    char cwd[4096];
    savedCwd_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    ASSERT_EQ(0, chdir(root_.c_str()));

    // Process-wide state goes back to its start, since an earlier test may have left flags, a dump
    // counter or open files in it.
    listeningState = ListeningState{0, 0, 0, 0, 0, 0};
    audioDump = AudioDump{"", 1, nullptr, nullptr, nullptr, nullptr};
    resultsFile = nullptr;
    TestKitReset();

    ASSERT_EQ(0, OpenAppQueues());
    MSGQUEUEOPTIONS readOptions = PeerOptions(TRUE);
    // The peer's ends: it reads what the code under test posts on VOICE_MSG_Q and writes stops
    // onto VOICE_DVR_Q.
    peerReader_ = CreateMsgQueue(L"VOICE_MSG_Q", &readOptions);
    MSGQUEUEOPTIONS writeOptions = PeerOptions(FALSE);
    peerWriter_ = CreateMsgQueue(L"VOICE_DVR_Q", &writeOptions);
    ASSERT_NE(nullptr, peerReader_);
    ASSERT_NE(nullptr, peerWriter_);
}

void CoreTest::TearDown()
{
    CloseAppQueues();
    if (peerReader_ != nullptr) {
        CloseMsgQueue(peerReader_);
    }
    if (peerWriter_ != nullptr) {
        CloseMsgQueue(peerWriter_);
    }
    // The queues are also unlinked under their prefixed names, so a later test with the same name
    // finds no leftover messages.
    mq_unlink(("/" + prefix_ + "VOICE_MSG_Q").c_str());
    mq_unlink(("/" + prefix_ + "VOICE_DVR_Q").c_str());
    if (audioDump.dumpFile != nullptr) {
        fclose(audioDump.dumpFile);
        audioDump.dumpFile = nullptr;
    }
    if (resultsFile != nullptr) {
        fclose(resultsFile);
        resultsFile = nullptr;
    }
    TestKitReset();
    // The working folder is still root_ here; it is left before the folder is removed.
    if (chdir(savedCwd_.c_str()) != 0) {
        ADD_FAILURE() << "cannot go back to " << savedCwd_;
    }
    fs::remove_all(root_);
}

std::string CoreTest::HostPath(const char* instrumentPath)
{
    char host[4096];
    EXPECT_EQ(0, ce_MapPath(instrumentPath, host, sizeof host));
    return host;
}

std::vector<std::string> CoreTest::Messages()
{
    std::vector<std::string> messages;
    for (;;) {
        uint8_t buffer[64];
        DWORD bytes = 0;
        DWORD flags = 0;
        // A timeout of 0 makes the read return at once on an empty queue, which ends the loop.
        if (!ReadMsgQueue(peerReader_, buffer, sizeof buffer, &bytes, 0, &flags)) {
            return messages;
        }
        messages.push_back(HexBytes(std::vector<uint8_t>(buffer, buffer + bytes)));
    }
}

void CoreTest::PostStop()
{
    const char stop[] = "stop";
    // sizeof includes the terminating zero, so five bytes are posted.
    ASSERT_TRUE(WriteMsgQueue(peerWriter_, stop, sizeof stop, 0, 0));
}

std::string CoreTest::Records()
{
    std::ifstream in(HostPath(RESULTS_FILE_PATH), std::ios::binary);
    return HexBytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

bool CoreTest::StatisticsFileExists()
{
    return fs::exists(HostPath(RESULTS_FILE_PATH));
}

void CoreTest::RemoveStatisticsFile()
{
    fs::remove(HostPath(RESULTS_FILE_PATH));
}

void CoreTest::RemoveStatisticsFolder()
{
    fs::remove_all(HostPath("\\Tamrose Flash\\voice"));
}

std::vector<uint8_t> CoreTest::FileBytes(const std::string& name)
{
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool CoreTest::FileExists(const std::string& name)
{
    return fs::exists(root_ + "/" + name);
}
