// The two queues to the oscilloscope application. Creation failures are only reported on the
// debug output: the recognizer runs on without them, and then no send and no poll succeeds.
#include "app_queues.h"

#include <string.h>

#include "ce_msgqueue.h"

#define APP_QUEUE_DEPTH 32

static HANDLE writeQueue = NULL;    // "VOICE_MSG_Q", our command messages
static HANDLE readQueue = NULL;     // "VOICE_DVR_Q", stop requests

int32_t OpenAppQueues(void)
{
    if (writeQueue != NULL || readQueue != NULL)
        return -1;

    MSGQUEUEOPTIONS options;
    memset(&options, 0, sizeof options);
    options.dwSize = sizeof options;
    options.dwMaxMessages = APP_QUEUE_DEPTH;
    options.cbMaxMessage = VOICE_COMMAND_MESSAGE_SIZE;
    options.bReadAccess = 0;
    writeQueue = CreateMsgQueue(L"VOICE_MSG_Q", &options);
    // Also set when the peer made the queue first; the handle works all the same.
    if (GetLastError() != 0)
        OutputDebugStringW(L"VOCON: Failed to create WRITE message queue.\n");

    options.bReadAccess = 1;
    readQueue = CreateMsgQueue(L"VOICE_DVR_Q", &options);
    if (GetLastError() != 0)
        OutputDebugStringW(L"VOCON: Failed to create READ message queue.\n");
    return 0;
}

int32_t CloseAppQueues(void)
{
    if (writeQueue != NULL) {
        CloseMsgQueue(writeQueue);
        writeQueue = NULL;
    }
    if (readQueue != NULL) {
        CloseMsgQueue(readQueue);
        readQueue = NULL;
    }
    return 0;
}

// Never waits: it runs inside the kit's processing call. A message not taken is lost.
int SendCommandMessage(const VoiceCommandMessage* pMessage)
{
    if (pMessage == NULL)
        return 0;
    return WriteMsgQueue(writeQueue, pMessage->bytes, VOICE_COMMAND_MESSAGE_SIZE, 0, 0) ? 1 : 0;
}

// Takes at most one message off "VOICE_DVR_Q"; only its arrival counts.
int PollStopRequest(void* pBuffer)
{
    DWORD bytesRead = 0;
    DWORD flags = 0;
    return ReadMsgQueue(readQueue, pBuffer, VOICE_COMMAND_MESSAGE_SIZE, &bytesRead, 0, &flags) ? 1 : 0;
}
