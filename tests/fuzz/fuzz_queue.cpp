// The fuzz targets' peer on POSIX message queues (test code: it may speak Linux directly).
#include "fuzz_queue.h"

#include <fcntl.h>
#include <mqueue.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../queue_root.h"

// Read by Name on every call, so FuzzQueueInit must fill it before any queue is made or removed.
static char prefix[128];

static void Name(const char* name, char* out, size_t outSize)
{
    snprintf(out, outSize, "/%s%s", prefix, name);
}

static void RemoveAll(void)
{
    FuzzQueueRemove("VOICE_MSG_Q");
    FuzzQueueRemove("VOICE_DVR_Q");
}

void FuzzQueueInit(void)
{
    // Adding the process id keeps parallel fuzz processes on separate queues.
    snprintf(prefix, sizeof prefix, "%sfuzz%ld_", TestQueueRoot(), (long)getpid());
    // Exported so that the code under test, in this same process, builds the same names.
    setenv("MSGQ_PREFIX", prefix, 1);
    RemoveAll();
    // Clears queues that an earlier process with the same id left behind, and clears them again at
    // exit.
    atexit(RemoveAll);
}

void FuzzQueueRemove(const char* name)
{
    char full[256];
    Name(name, full, sizeof full);
    mq_unlink(full);
}

int FuzzQueueCreate(const char* name, long maxMessages, long messageSize)
{
    char full[256];
    Name(name, full, sizeof full);
    struct mq_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.mq_maxmsg = maxMessages;
    attributes.mq_msgsize = messageSize;
    // Without O_EXCL an existing queue is opened and keeps its own sizes; the attributes apply
    // only on creation.
    mqd_t queue = mq_open(full, O_RDWR | O_CREAT | O_NONBLOCK, 0600, &attributes);
    return queue == (mqd_t)-1 ? -1 : (int)queue;
}

int FuzzQueueSend(int queue, const uint8_t* bytes, size_t count)
{
    // Non-blocking, so a full queue or a message longer than the queue's size returns 1 instead of
    // waiting.
    return mq_send((mqd_t)queue, (const char*)bytes, count, 0) == 0 ? 0 : 1;
}

void FuzzQueueClose(int queue)
{
    if (queue >= 0) mq_close((mqd_t)queue);
}

long FuzzQueuePickSize(uint8_t selector)
{
    static const long kSizes[8] = {14, 1, 13, 15, 16, 64, 100, 255};
    // Only the low three bits count: selector 0x0B gives index 3, size 15.
    return kSizes[selector & 7];
}
