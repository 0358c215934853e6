// A test double of the CE message-queue layer, linked in place of the POSIX stand-in: queues in
// memory that never wait whatever time-out they are given, and a record of every write and read
// with the time-out and flags the caller handed over.
#ifndef MSGQUEUE_RECORDER_H
#define MSGQUEUE_RECORDER_H

#include <string>
#include <vector>

// Every queue gone, nothing recorded.
void RecorderReset();
// Puts one message on the named queue, as the peer would ("VOICE_DVR_Q" to ask for a stop).
void RecorderPeerWrite(const char* queueName);
// Calls in order, as "WriteMsgQueue(VOICE_MSG_Q,size=14,timeout=0,flags=0)" and
// "ReadMsgQueue(VOICE_DVR_Q,size=14,timeout=0)", each followed by "->1" (taken) or "->0".
std::vector<std::string> RecorderCalls();

#endif
