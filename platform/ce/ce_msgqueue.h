// Named point-to-point message queues of the Windows CE system, on POSIX message queues.
// The POSIX name is "/" + $MSGQ_PREFIX + the queue's name, so that tests can keep apart.
#ifndef CE_MSGQUEUE_H
#define CE_MSGQUEUE_H

#include "ce_system.h"

typedef struct MSGQUEUEOPTIONS {
    DWORD dwSize;         // size of this record: 20
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    BOOL bReadAccess;     // 1: the handle reads, 0: it writes
} MSGQUEUEOPTIONS;

// Creates the queue or opens the one already made under that name. Null on failure.
// Leaves ERROR_ALREADY_EXISTS in the last error when the queue was there before.
HANDLE CreateMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* pOptions);
// Time-out 0 never waits. TRUE when the message was written / read.
BOOL WriteMsgQueue(HANDLE queue, const void* pBuffer, DWORD size, DWORD timeoutMs, DWORD flags);
BOOL ReadMsgQueue(HANDLE queue, void* pBuffer, DWORD size, DWORD* pBytesRead, DWORD timeoutMs, DWORD* pFlags);
BOOL CloseMsgQueue(HANDLE queue);

#endif
