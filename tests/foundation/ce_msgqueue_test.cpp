// The CE message queues on POSIX queues: create-or-open with "already exists", never waiting at
// time-out 0, queues that a peer made with other sizes, and clean failures for bad use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ce_msgqueue.h"
#include "test_support.h"

// Fixture that gives each test its own queue names through MSGQ_PREFIX, so queues of different
// tests and of runs in parallel processes never meet. TearDown unlinks both names the tests use,
// and gtest runs it even after a failed assertion, so no queue is left for the next run.
class CeMsgQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UniquePrefix mixes the test name with the process id, and it is set here so that it is
        // in place before any CreateMsgQueue call in the test body.
        prefix = UniquePrefix(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("MSGQ_PREFIX", prefix.c_str(), 1);
    }
    void TearDown() override
    {
        RemoveQueues(prefix);
        unsetenv("MSGQ_PREFIX");
    }
    // Options for the 32-message, 14-byte queue; reader and writer differ only in bReadAccess. The
    // memset clears dwFlags and every other field, so a case below that changes one field tests
    // that field alone.
    static MSGQUEUEOPTIONS Options(BOOL readAccess)
    {
        MSGQUEUEOPTIONS options;
        memset(&options, 0, sizeof options);
        options.dwSize = sizeof options;
        options.dwMaxMessages = 32;
        options.cbMaxMessage = 14;
        options.bReadAccess = readAccess;
        return options;
    }
    std::string prefix;
};

TEST_F(CeMsgQueue, SecondCreationOpensTheSameQueue)
{
    MSGQUEUEOPTIONS readOptions = Options(TRUE);
    MSGQUEUEOPTIONS writeOptions = Options(FALSE);
    // A stale error set beforehand shows that a fresh creation sets ERROR_SUCCESS itself rather
    // than leaving the old value in place.
    SetLastError(ERROR_PATH_NOT_FOUND);     // a fresh creation does not leave an old error
    HANDLE reader = CreateMsgQueue(L"VOICE_MSG_Q", &readOptions);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // A second creation under the same name succeeds with a handle on the same queue, and it
    // reports ERROR_ALREADY_EXISTS through the last error.
    HANDLE writer = CreateMsgQueue(L"VOICE_MSG_Q", &writeOptions);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // Messages of 14 and 3 bytes, so the reads show that each message keeps its own length and
    // that they come out in the order written.
    const char first[14] = "first message";
    const char second[3] = "2n";
    ASSERT_TRUE(WriteMsgQueue(writer, first, sizeof first, 0, 0));
    ASSERT_TRUE(WriteMsgQueue(writer, second, sizeof second, 0, 0));
    char buffer[14];
    // 99 is a sentinel: the read must overwrite both outputs, count with the message length and
    // flags with 0.
    DWORD count = 99, flags = 99;
    ASSERT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ(count, 14u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(memcmp(buffer, first, 14), 0);
    ASSERT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ(count, 3u);
    // A string comparison works here because sizeof second includes the terminating zero, so all 3
    // bytes were sent.
    EXPECT_STREQ(buffer, "2n");
    EXPECT_TRUE(CloseMsgQueue(writer));
    EXPECT_TRUE(CloseMsgQueue(reader));
}

TEST_F(CeMsgQueue, NeverWaitsAtTimeOutZero)
{
    MSGQUEUEOPTIONS options = Options(FALSE);
    HANDLE writer = CreateMsgQueue(L"VOICE_MSG_Q", &options);
    ASSERT_NE(writer, nullptr) << "error " << GetLastError();
    options.bReadAccess = TRUE;
    HANDLE reader = CreateMsgQueue(L"VOICE_MSG_Q", &options);
    ASSERT_NE(reader, nullptr);

    char buffer[14] = {0};
    DWORD count = 0, flags = 0;
    // An empty queue at time-out 0 fails at once with ERROR_TIMEOUT. The read at 20 ms then shows
    // that a short wait ends in the same error instead of blocking.
    EXPECT_FALSE(ReadMsgQueue(reader, buffer, sizeof buffer, &count, 0, &flags));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_FALSE(ReadMsgQueue(reader, buffer, sizeof buffer, &count, 20, &flags));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // Fill the queue to its 32-message limit; the 33rd write must then fail with ERROR_TIMEOUT,
    // since nothing reads to make room.
    for (int i = 0; i < 32; i++)
        ASSERT_TRUE(WriteMsgQueue(writer, buffer, sizeof buffer, 0, 0)) << i;
    EXPECT_FALSE(WriteMsgQueue(writer, buffer, sizeof buffer, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_FALSE(WriteMsgQueue(writer, buffer, sizeof buffer, 20, 0));
    CloseMsgQueue(writer);
    CloseMsgQueue(reader);
}

// A peer made the queue first, with room for longer messages than ours.
TEST_F(CeMsgQueue, PeerQueueWithLargerMessages)
{
    // The peer makes the queue with O_EXCL, so this test and not CreateMsgQueue created it: 4
    // messages of up to 64 bytes, under "/" + prefix + queue name.
    struct mq_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.mq_maxmsg = 4;
    attributes.mq_msgsize = 64;
    mqd_t peer = mq_open(("/" + prefix + "VOICE_DVR_Q").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600, &attributes);
    ASSERT_NE(peer, (mqd_t)-1);
    char longMessage[20];
    memset(longMessage, 'L', sizeof longMessage);
    // A 20-byte message, longer than the 14 bytes the reader will offer, followed by a 4-byte one.
    ASSERT_EQ(mq_send(peer, longMessage, sizeof longMessage, 0), 0);
    ASSERT_EQ(mq_send(peer, "stop", 4, 0), 0);

    MSGQUEUEOPTIONS options = Options(TRUE);
    HANDLE reader = CreateMsgQueue(L"VOICE_DVR_Q", &options);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // The caller's 14 bytes stay the limit: the long message writes nothing past them.
    char buffer[32];
    memset(buffer, 0x5A, sizeof buffer);
    DWORD count = 0, flags = 0;
    // The 20-byte message does not fit in 14 bytes, so the read fails with
    // ERROR_INSUFFICIENT_BUFFER. The 0x5A fill checked next shows that none of its bytes reached
    // the buffer, not even past the 14.
    EXPECT_FALSE(ReadMsgQueue(reader, buffer, 14, &count, 0, &flags));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    for (char byte : buffer)
        ASSERT_EQ(byte, 0x5A);
    // The long message is gone after the failed read, so this read returns "stop" with count 4 and
    // leaves byte 4 untouched.
    ASSERT_TRUE(ReadMsgQueue(reader, buffer, 14, &count, 0, &flags));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(memcmp(buffer, "stop", 4), 0);
    EXPECT_EQ(buffer[4], 0x5A);
    CloseMsgQueue(reader);
    mq_close(peer);
}

TEST_F(CeMsgQueue, BadUseFailsCleanly)
{
    MSGQUEUEOPTIONS options = Options(FALSE);
    HANDLE writer = CreateMsgQueue(L"VOICE_MSG_Q", &options);
    ASSERT_NE(writer, nullptr);
    options.bReadAccess = TRUE;
    HANDLE reader = CreateMsgQueue(L"VOICE_MSG_Q", &options);
    ASSERT_NE(reader, nullptr);
    char buffer[16] = {0};
    DWORD count = 0, flags = 0;

    // Each misuse below must fail without crashing; only the cases with a null handle pin the
    // error code, to ERROR_INVALID_HANDLE.
    EXPECT_FALSE(WriteMsgQueue(writer, buffer, 15, 0, 0));      // longer than the queue takes
    EXPECT_FALSE(WriteMsgQueue(reader, buffer, 14, 0, 0));      // wrong direction
    EXPECT_FALSE(ReadMsgQueue(writer, buffer, 14, &count, 0, &flags));
    // A null buffer with a size of 14 is refused, rather than read into.
    EXPECT_FALSE(ReadMsgQueue(reader, nullptr, 14, &count, 0, &flags));
    EXPECT_FALSE(WriteMsgQueue(nullptr, buffer, 14, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadMsgQueue(nullptr, buffer, 14, &count, 0, &flags));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseMsgQueue(nullptr));
    CloseMsgQueue(writer);
    CloseMsgQueue(reader);

    // Options and names that cannot make a queue.
    MSGQUEUEOPTIONS badSize = Options(TRUE);
    // Each record spoils one field of an otherwise good one: dwSize set to 24, a message size of
    // 0, and dwFlags set to 2.
    badSize.dwSize = 24;
    MSGQUEUEOPTIONS noSize = Options(TRUE);
    noSize.cbMaxMessage = 0;
    MSGQUEUEOPTIONS flagged = Options(TRUE);
    flagged.dwFlags = 2;
    struct Case {
        LPCWSTR name;
        MSGQUEUEOPTIONS* options;
    };
    MSGQUEUEOPTIONS good = Options(TRUE);
    // Null options, the three spoilt records, a null name, an empty name and a name containing a
    // slash; each case has exactly one bad input.
    const Case cases[] = {
        {L"VOICE_MSG_Q", nullptr}, {L"VOICE_MSG_Q", &badSize}, {L"VOICE_MSG_Q", &noSize},
        {L"VOICE_MSG_Q", &flagged}, {nullptr, &good}, {L"", &good}, {L"A/B", &good},
    };
    for (const Case& c : cases) {
        // The error is cleared before each case so that the check after it proves the refusal set
        // its own code, not one left over.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateMsgQueue(c.name, c.options), nullptr);
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }
}
