// Fuzz target: the recognizer's side of the two queues against a peer that may have made them
// first with sizes of its own and writes messages of any length and content: the stop poll
// reads into exactly 14 bytes, takes one message per call and counts only those that fit; a
// command message goes out only into a queue that can hold it. Real queues (POSIX, this
// process's own prefix), real ce_msgqueue.cpp and app_queues.cpp.
//   byte 0: bits 0-2 size of the peer's VOICE_DVR_Q, bit 3 the peer makes VOICE_DVR_Q first,
//           bits 4-6 size of the peer's VOICE_MSG_Q, bit 7 the peer makes VOICE_MSG_Q first
//   byte 1: how many messages the peer's queues hold (1 to 8)
//   rest:   messages for VOICE_DVR_Q, each a length byte and that many bytes
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app_queues.h"
#include "commands.h"
#include "fuzz_queue.h"

static void Fail(const char* what)
{
    fprintf(stderr, "stop request fuzz: %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    (void)argv;
    FuzzQueueInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    long dvrSize = (data[0] & 0x08) ? FuzzQueuePickSize(data[0]) : VOICE_COMMAND_MESSAGE_SIZE;
    long msgSize = (data[0] & 0x80) ? FuzzQueuePickSize((uint8_t)(data[0] >> 4)) : VOICE_COMMAND_MESSAGE_SIZE;
    long depth = 1 + (data[1] & 7);

    FuzzQueueRemove("VOICE_MSG_Q");
    FuzzQueueRemove("VOICE_DVR_Q");
    int peerDvr = -1, peerMsg = -1;
    if (data[0] & 0x08) peerDvr = FuzzQueueCreate("VOICE_DVR_Q", depth, dvrSize);
    if (data[0] & 0x80) peerMsg = FuzzQueueCreate("VOICE_MSG_Q", depth, msgSize);

    if (OpenAppQueues() != 0) Fail("open refused");
    // A peer that comes second opens what the recognizer made.
    if (peerDvr < 0) peerDvr = FuzzQueueCreate("VOICE_DVR_Q", depth, dvrSize);
    if (peerMsg < 0) peerMsg = FuzzQueueCreate("VOICE_MSG_Q", depth, msgSize);
    if (peerDvr < 0 || peerMsg < 0) Fail("peer cannot reach the queues");

    // What the peer managed to post, and whether each one should count as a stop request.
    std::vector<int> expected;
    size_t at = 2;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        if (FuzzQueueSend(peerDvr, data + at, length) == 0)
            expected.push_back(length <= VOICE_COMMAND_MESSAGE_SIZE ? 1 : 0);
        at += length;
    }
    for (size_t i = 0; i <= expected.size(); i++) {
        // Exactly the 14 bytes the caller owns, so that a longer write is caught.
        uint8_t* buffer = (uint8_t*)malloc(VOICE_COMMAND_MESSAGE_SIZE);
        int got = PollStopRequest(buffer);
        free(buffer);
        int want = i < expected.size() ? expected[i] : 0;
        if (got != want) Fail(want ? "a message that fits was not read" : "a poll read what it should not");
    }

    // One command message: taken exactly when the queue's messages can hold 14 bytes.
    VoiceCommandMessage message;
    for (int i = 0; i < VOICE_COMMAND_MESSAGE_SIZE; i++) message.bytes[i] = (uint8_t)(i * 17 + 1);
    int sent = SendCommandMessage(&message);
    if (sent != (msgSize >= VOICE_COMMAND_MESSAGE_SIZE ? 1 : 0)) Fail("send result");

    if (CloseAppQueues() != 0) Fail("close");
    FuzzQueueClose(peerDvr);
    FuzzQueueClose(peerMsg);
    FuzzQueueRemove("VOICE_MSG_Q");
    FuzzQueueRemove("VOICE_DVR_Q");
    return 0;
}
