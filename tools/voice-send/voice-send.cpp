// voice-send: sends command messages through the recognizer's own queue code, as a recognition
// would, and waits for the oscilloscope application's stop request. For the demo and for
// trying a peer without speaking.
//
//   voice-send [--wait-stop-ms T] ID...   ids 0 to 39 are commands; any other id is a rejection
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app_queues.h"
#include "ce_system.h"
#include "commands.h"

#define POLL_INTERVAL_MS 50

static int Usage(void)
{
    fprintf(stderr, "usage: voice-send [--wait-stop-ms T] ID...\n");
    return 2;
}

static int ParseNumber(const char* text, unsigned long limit, unsigned long* pValue)
{
    if (text == NULL || *text < '0' || *text > '9')
        return 1;
    char* end = NULL;
    errno = 0;
    *pValue = strtoul(text, &end, 10);
    return (errno != 0 || *end != '\0' || *pValue > limit) ? 1 : 0;
}

int main(int argc, char** argv)
{
    unsigned long waitStopMs = 0;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--wait-stop-ms") == 0) {
        if (ParseNumber(argv[2], 0x7FFFFFFFul, &waitStopMs) != 0)
            return Usage();
        first = 3;
    }
    if (first >= argc)
        return Usage();
    for (int i = first; i < argc; i++) {
        unsigned long id;
        if (ParseNumber(argv[i], 65535, &id) != 0)
            return Usage();
    }

    OpenAppQueues();
    int status = 0;
    for (int i = first; i < argc; i++) {
        VoiceCommandId id = (VoiceCommandId)strtoul(argv[i], NULL, 10);
        VoiceCommandMessage message;
        EncodeCommand(id, &message);
        int sent = SendCommandMessage(&message);
        printf("voice-send: %s \"%s\" (id %u)\n", sent ? "sent" : "NOT sent", CommandPhrase(id), (unsigned)id);
        if (!sent)
            status = 1;
    }
    fflush(stdout);

    if (waitStopMs != 0) {
        unsigned char stop[VOICE_COMMAND_MESSAGE_SIZE];
        unsigned long waited = 0;
        int stopped = PollStopRequest(stop);
        while (!stopped && waited < waitStopMs) {
            Sleep(POLL_INTERVAL_MS);
            waited += POLL_INTERVAL_MS;
            stopped = PollStopRequest(stop);
        }
        if (stopped) {
            printf("voice-send: stop request received on VOICE_DVR_Q\n");
        } else {
            printf("voice-send: no stop request within %lu ms\n", waitStopMs);
            status = 1;
        }
    }
    CloseAppQueues();
    return status;
}
