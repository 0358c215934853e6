// Fuzz target: the peer's (tools/scope-peer) reading and decoding of what arrives on
// VOICE_MSG_Q, from any writer: messages of any length and content, in a queue that the writer
// may have made with a larger message size. The peer's own code is compiled in whole, its main
// renamed, so that its static reading and decoding functions are the ones fuzzed.
//   byte 0: size of the writer's queue (bit 3: the writer made it first with that size)
//   rest:   messages, each a length byte and that many bytes
#include <stdint.h>

#include "fuzz_queue.h"

#define main ScopePeerMain
#include "scope-peer.cpp"
#undef main

static void Fail(const char* what)
{
    fprintf(stderr, "peer message fuzz: %s\n", what);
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
    if (size < 1) return 0;
    long queueSize = (data[0] & 0x08) ? FuzzQueuePickSize(data[0]) : MESSAGE_SIZE;

    FuzzQueueRemove("VOICE_MSG_Q");
    int writer = -1;
    if (data[0] & 0x08) writer = FuzzQueueCreate("VOICE_MSG_Q", 8, queueSize);
    HANDLE queue = OpenQueue(L"VOICE_MSG_Q", 1);
    if (queue == NULL) Fail("peer cannot open its queue");
    if (writer < 0) writer = FuzzQueueCreate("VOICE_MSG_Q", 8, queueSize);
    if (writer < 0) Fail("writer cannot reach the queue");

    size_t at = 1;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        const uint8_t* bytes = data + at;
        at += length;
        if (FuzzQueueSend(writer, bytes, length) != 0) continue;

        // As the peer's loop reads: into its 14 bytes, then decoded and printed.
        uint8_t message[MESSAGE_SIZE];
        DWORD count = 0xFFFFFFFFu;
        DWORD flags = 0;
        BOOL read = ReadMsgQueue(queue, message, sizeof message, &count, 0, &flags);
        if (read != (length <= MESSAGE_SIZE)) Fail("a message was read that does not fit, or one that fits was not");
        if (!read) continue;
        if (count != length) Fail("byte count");
        if (length > 0 && memcmp(message, bytes, length) != 0) Fail("content");
        PrintMessage(message, count);
    }
    CloseMsgQueue(queue);
    FuzzQueueClose(writer);
    FuzzQueueRemove("VOICE_MSG_Q");
    return 0;
}
