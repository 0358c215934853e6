// Named message queues on POSIX message queues, so that the peer is a real second process.
// A handle is the queue descriptor plus one (never null). Every descriptor is non-blocking;
// a time-out other than 0 waits with poll(), which Linux allows on queue descriptors.
#include "ce_msgqueue.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <mqueue.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ce_internal.h"

#define INFINITE_WAIT 0xFFFFFFFFu

static HANDLE HandleOf(mqd_t queue)
{
    return (HANDLE)((uintptr_t)queue + 1);
}

// The descriptor of a handle, or -1 for one that cannot be ours.
static mqd_t QueueOf(HANDLE handle)
{
    uintptr_t value = (uintptr_t)handle;
    if (value == 0 || value - 1 > (uintptr_t)INT_MAX)
        return (mqd_t)-1;
    return (mqd_t)(value - 1);
}

// "/" + $MSGQ_PREFIX + name. 0 on success, 1 for a name that POSIX cannot take.
static int PosixName(LPCWSTR name, char* out, size_t outSize)
{
    char narrow[NAME_MAX + 1];
    if (ce_WideToUtf8(name, narrow, sizeof narrow) != 0 || narrow[0] == '\0')
        return 1;
    const char* prefix = getenv("MSGQ_PREFIX");
    if (prefix == NULL)
        prefix = "";
    int length = snprintf(out, outSize, "/%s%s", prefix, narrow);
    if (length < 0 || (size_t)length >= outSize || length - 1 > NAME_MAX)
        return 1;
    return strchr(out + 1, '/') == NULL ? 0 : 1;
}

static long MillisecondsSince(const struct timespec* start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)(now.tv_sec - start->tv_sec) * 1000L + (now.tv_nsec - start->tv_nsec) / 1000000L;
}

// Waits until the queue is ready for events or the time-out has run out. 1 when ready.
static int WaitForQueue(mqd_t queue, short events, DWORD timeoutMs, const struct timespec* start)
{
    int waitMs = -1;
    if (timeoutMs != INFINITE_WAIT) {
        long left = (long)timeoutMs - MillisecondsSince(start);
        if (left <= 0)
            return 0;
        waitMs = left > INT_MAX ? INT_MAX : (int)left;
    }
    struct pollfd ready;
    ready.fd = queue;
    ready.events = events;
    ready.revents = 0;
    int n = poll(&ready, 1, waitMs);
    if (n < 0 && errno == EINTR)
        errno = EAGAIN;         // reported as a time-out; the caller may look at why it woke
    return n > 0;
}

HANDLE CreateMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* pOptions)
{
    char posixName[NAME_MAX + 2];
    // No queue flag is implemented here: one is refused rather than silently ignored.
    if (pOptions == NULL || pOptions->dwSize != sizeof(MSGQUEUEOPTIONS) || pOptions->dwFlags != 0 ||
        pOptions->cbMaxMessage == 0 || PosixName(name, posixName, sizeof posixName) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    int access = (pOptions->bReadAccess ? O_RDONLY : O_WRONLY) | O_NONBLOCK;
    struct mq_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.mq_maxmsg = (long)pOptions->dwMaxMessages;
    attributes.mq_msgsize = (long)pOptions->cbMaxMessage;

    // Create first, so that we know whether the queue was there; a queue made by the peer keeps
    // the peer's sizes. Retry when it disappears between the two calls.
    for (int attempt = 0; attempt < 8; attempt++) {
        mqd_t queue = mq_open(posixName, access | O_CREAT | O_EXCL, 0600, &attributes);
        if (queue != (mqd_t)-1) {
            SetLastError(ERROR_SUCCESS);
            return HandleOf(queue);
        }
        if (errno != EEXIST)
            break;
        queue = mq_open(posixName, access);
        if (queue != (mqd_t)-1) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return HandleOf(queue);
        }
        if (errno != ENOENT)
            break;
    }
    SetLastError(ce_ErrorFromErrno(errno));
    return NULL;
}

BOOL WriteMsgQueue(HANDLE queueHandle, const void* pBuffer, DWORD size, DWORD timeoutMs, DWORD flags)
{
    (void)flags;
    mqd_t queue = QueueOf(queueHandle);
    if (queue == (mqd_t)-1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pBuffer == NULL && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // One priority for every message: the queue keeps the order of writing.
        if (mq_send(queue, (const char*)pBuffer, size, 0) == 0)
            return TRUE;
        if (errno != EAGAIN || timeoutMs == 0 || !WaitForQueue(queue, POLLOUT, timeoutMs, &start))
            break;
    }
    SetLastError(ce_ErrorFromErrno(errno));
    return FALSE;
}

BOOL ReadMsgQueue(HANDLE queueHandle, void* pBuffer, DWORD size, DWORD* pBytesRead, DWORD timeoutMs, DWORD* pFlags)
{
    mqd_t queue = QueueOf(queueHandle);
    struct mq_attr attributes;
    if (queue == (mqd_t)-1 || mq_getattr(queue, &attributes) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pBuffer == NULL && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // POSIX reads only into a buffer of the queue's full message size, which the peer that
    // made the queue may have chosen larger than ours: read into our own, hand on what fits.
    char small[64];
    char* message = small;
    size_t capacity = (size_t)attributes.mq_msgsize;
    if (capacity > sizeof small) {
        message = (char*)malloc(capacity);
        if (message == NULL) {
            SetLastError(ERROR_OUTOFMEMORY);
            return FALSE;
        }
    }

    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ssize_t received;
    for (;;) {
        received = mq_receive(queue, message, capacity, NULL);
        if (received >= 0 || errno != EAGAIN || timeoutMs == 0 ||
            !WaitForQueue(queue, POLLIN, timeoutMs, &start))
            break;
    }

    BOOL result = FALSE;
    if (received < 0) {
        SetLastError(ce_ErrorFromErrno(errno));
    } else if ((size_t)received > size) {
        // Too long for the caller: it is taken off the queue, and nothing is written.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
        if (received > 0)
            memcpy(pBuffer, message, (size_t)received);
        if (pBytesRead != NULL)
            *pBytesRead = (DWORD)received;
        if (pFlags != NULL)
            *pFlags = 0;
        result = TRUE;
    }
    if (message != small)
        free(message);
    return result;
}

BOOL CloseMsgQueue(HANDLE queueHandle)
{
    mqd_t queue = QueueOf(queueHandle);
    if (queue == (mqd_t)-1 || mq_close(queue) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
