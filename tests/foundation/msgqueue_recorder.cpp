// A test double of the CE message-queue layer (CreateMsgQueue, WriteMsgQueue, ReadMsgQueue,
// CloseMsgQueue), linked in place of the POSIX stand-in so that a test sees the time-out and the
// flags of every write and read. A full or empty queue refuses at once, whatever the time-out.
#include "msgqueue_recorder.h"

#include <stdint.h>

#include "ce_msgqueue.h"

namespace {

struct Queue {
    std::string name;
    DWORD capacity;
    DWORD waiting;    // messages written and not yet read
};

// A handle is its index in handles + 1, never null.
struct Handle {
    size_t queue;
    bool reads;
    bool open;
};

std::vector<Queue> queues;
std::vector<Handle> handles;
std::vector<std::string> calls;

size_t QueueNamed(const std::string& name, DWORD capacity)
{
    for (size_t i = 0; i < queues.size(); i++) {
        if (queues[i].name == name)
            return i;
    }
    queues.push_back({name, capacity, 0});
    return queues.size() - 1;
}

// The queue behind an open handle of the given direction, or null.
Queue* QueueOf(HANDLE handle, bool reads)
{
    uintptr_t index = (uintptr_t)handle;
    if (index == 0 || index > handles.size())
        return nullptr;
    const Handle& h = handles[index - 1];
    return h.open && h.reads == reads ? &queues[h.queue] : nullptr;
}

std::string Narrow(LPCWSTR text)
{
    std::string out;
    for (; text != nullptr && *text != L'\0'; text++)
        out += (char)*text;
    return out;
}

}  // namespace

void RecorderReset()
{
    queues.clear();
    handles.clear();
    calls.clear();
}

void RecorderPeerWrite(const char* queueName)
{
    queues[QueueNamed(queueName, 32)].waiting++;
}

std::vector<std::string> RecorderCalls()
{
    return calls;
}

HANDLE CreateMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* pOptions)
{
    if (name == nullptr || pOptions == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    handles.push_back({QueueNamed(Narrow(name), pOptions->dwMaxMessages), pOptions->bReadAccess != 0, true});
    SetLastError(ERROR_SUCCESS);
    return (HANDLE)(uintptr_t)handles.size();
}

BOOL WriteMsgQueue(HANDLE queueHandle, const void* pBuffer, DWORD size, DWORD timeoutMs, DWORD flags)
{
    (void)pBuffer;
    Queue* queue = QueueOf(queueHandle, false);
    BOOL taken = queue != nullptr && queue->waiting < queue->capacity;
    if (taken)
        queue->waiting++;
    calls.push_back("WriteMsgQueue(" + (queue != nullptr ? queue->name : std::string("?")) +
                    ",size=" + std::to_string(size) + ",timeout=" + std::to_string(timeoutMs) +
                    ",flags=" + std::to_string(flags) + ")->" + std::to_string(taken));
    return taken;
}

BOOL ReadMsgQueue(HANDLE queueHandle, void* pBuffer, DWORD size, DWORD* pBytesRead, DWORD timeoutMs, DWORD* pFlags)
{
    (void)pBuffer;
    Queue* queue = QueueOf(queueHandle, true);
    BOOL taken = queue != nullptr && queue->waiting > 0;
    (void)pBytesRead;
    (void)pFlags;
    if (taken)
        queue->waiting--;
    calls.push_back("ReadMsgQueue(" + (queue != nullptr ? queue->name : std::string("?")) +
                    ",size=" + std::to_string(size) + ",timeout=" + std::to_string(timeoutMs) + ")->" +
                    std::to_string(taken));
    return taken;
}

BOOL CloseMsgQueue(HANDLE queueHandle)
{
    uintptr_t index = (uintptr_t)queueHandle;
    if (index == 0 || index > handles.size() || !handles[index - 1].open)
        return FALSE;
    handles[index - 1].open = false;
    return TRUE;
}
