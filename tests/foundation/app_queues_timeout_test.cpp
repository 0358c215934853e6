// The recognizer's sends and polls on a double of the queue layer that records what it is
// handed: both run inside the kit's processing call, so each gives the layer time-out 0 and
// flags 0, and a full "VOICE_MSG_Q" or an empty "VOICE_DVR_Q" is answered at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_queues.h"
#include "commands.h"
#include "msgqueue_recorder.h"

static std::string LastCall()
{
    std::vector<std::string> calls = RecorderCalls();
    return calls.empty() ? "" : calls.back();
}

TEST(AppQueuesTimeOut, SendsAndPollsNeverWait)
{
    const std::string send = "WriteMsgQueue(VOICE_MSG_Q,size=14,timeout=0,flags=0)";
    const std::string poll = "ReadMsgQueue(VOICE_DVR_Q,size=14,timeout=0)";
    RecorderReset();
    ASSERT_EQ(OpenAppQueues(), 0);
    VoiceCommandMessage message;
    EncodeCommand(27, &message);
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(SendCommandMessage(&message), 1) << "message " << i + 1;
        ASSERT_EQ(LastCall(), send + "->1") << "message " << i + 1;
    }
    EXPECT_EQ(SendCommandMessage(&message), 0);
    EXPECT_EQ(LastCall(), send + "->0") << "32 messages wait: the queue is full";
    unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
    EXPECT_EQ(PollStopRequest(stop), 0);
    EXPECT_EQ(LastCall(), poll + "->0") << "nothing has arrived";
    RecorderPeerWrite("VOICE_DVR_Q");
    EXPECT_EQ(PollStopRequest(stop), 1);
    EXPECT_EQ(LastCall(), poll + "->1");
    EXPECT_EQ(RecorderCalls().size(), 35u) << "one call of the layer for each send and poll";
    EXPECT_EQ(CloseAppQueues(), 0);
}
