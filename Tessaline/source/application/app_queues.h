// The two queues to the oscilloscope application: "VOICE_MSG_Q" (our command messages) and
// "VOICE_DVR_Q" (any message asks us to stop).
#ifndef APP_QUEUES_H
#define APP_QUEUES_H

#include <stdint.h>

#include "commands.h"

int32_t OpenAppQueues(void);
int32_t CloseAppQueues(void);
int SendCommandMessage(const VoiceCommandMessage* pMessage);
int PollStopRequest(void* pBuffer);

#endif
