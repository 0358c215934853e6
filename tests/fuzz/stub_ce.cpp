// The CE system as the command-line fuzz target sees it: no sleep, no folders, no disk and no
// system queues. The statistics file is a counted in-memory stream whose size the input picks.
// The process command line itself comes from the real stand-in (ce_cmdline.cpp).
#define _GNU_SOURCE 1
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "ce_msgqueue.h"
#include "ce_system.h"
#include "fuzz_stubs.h"

// Set by the fuzz target before each input and read back afterwards.
FuzzWorld fuzzWorld;
// Per thread; CreateMsgQueue stores the chosen error here and GetLastError returns it.
static thread_local DWORD lastError = ERROR_SUCCESS;

void FuzzWorldReset(void)
{
    // Turns every failure switch off and clears all counters; lastError is reset so one input's
    // error cannot reach the next.
    memset(&fuzzWorld, 0, sizeof fuzzWorld);
    lastError = ERROR_SUCCESS;
}

void Sleep(DWORD milliseconds)
{
    (void)milliseconds;
}

BOOL CreateDirectoryW(LPCWSTR path, void* security)
{
    (void)path;
    (void)security;
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    (void)path;
    (void)attributes;
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    (void)path;
    // Any path reads as already hidden.
    return FILE_ATTRIBUTE_HIDDEN;
}

DWORD GetLastError(void)
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

void OutputDebugStringW(LPCWSTR text)
{
    (void)text;
}

int ce_MapPath(const char* path, char* out, size_t outSize)
{
    // The path is copied unchanged, and it must fit with its terminator: a 10-character path needs
    // an outSize of at least 11.
    if (path == NULL || out == NULL || strlen(path) >= outSize)
        return 1;
    strcpy(out, path);
    return 0;
}

// The statistics file: only its size and position matter.
typedef struct MemFile {
    long size;
    long position;
} MemFile;

static ssize_t MemRead(void* cookie, char* buffer, size_t size)
{
    (void)cookie;
    (void)buffer;
    (void)size;
    return 0;
}

static ssize_t MemWrite(void* cookie, const char* buffer, size_t size)
{
    (void)buffer;
    MemFile* f = (MemFile*)cookie;
    // Bytes are dropped but position and size move: statsSize 100 plus a 14-byte append leaves
    // both at 114.
    f->position += (long)size;
    if (f->position > f->size)
        f->size = f->position;
    return (ssize_t)size;
}

static int MemSeek(void* cookie, off64_t* pOffset, int whence)
{
    MemFile* f = (MemFile*)cookie;
    long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size;
    // A target before 0 fails with EINVAL; a target past the end is allowed, and the size changes
    // only on a later write.
    if (base + *pOffset < 0) {
        errno = EINVAL;
        return -1;
    }
    f->position = (long)(base + *pOffset);
    *pOffset = f->position;
    return 0;
}

static int MemClose(void* cookie)
{
    free(cookie);
    // Balances the increment in ce_fopen, so openFiles is 0 once every stream is closed.
    fuzzWorld.openFiles--;
    return 0;
}

FILE* ce_fopen(const char* path, const char* mode)
{
    // Any other path, or a null argument, counts as foreign and fails.
    if (path == NULL || mode == NULL || strcmp(path, "\\Tamrose Flash\\voice\\results.bin") != 0) {
        fuzzWorld.foreignOpens++;
        return NULL;
    }
    fuzzWorld.statsOpens++;
    int emptying = mode[0] == 'w';
    if (emptying)
        fuzzWorld.emptyingOpens++;
    if (emptying ? fuzzWorld.emptyingOpenFails : fuzzWorld.statsOpenFails)
        return NULL;
    MemFile* f = (MemFile*)calloc(1, sizeof *f);
    if (f == NULL)
        return NULL;
    // A "wb" open starts empty and any other mode at statsSize; only an append mode starts at the
    // end.
    f->size = emptying ? 0 : fuzzWorld.statsSize;
    f->position = mode[0] == 'a' ? f->size : 0;
    cookie_io_functions_t io = {MemRead, MemWrite, MemSeek, MemClose};
    FILE* file = fopencookie(f, mode, io);
    if (file == NULL) {
        free(f);
        return NULL;
    }
    fuzzWorld.openFiles++;
    // Later opens see the emptied file too.
    if (emptying)
        fuzzWorld.statsSize = 0;
    return file;
}

// Queues: handles are counted tokens, nothing is carried.
static char queueToken;

HANDLE CreateMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* pOptions)
{
    (void)name;
    (void)pOptions;
    fuzzWorld.queueCreates++;
    // The chosen error is left even when creation succeeds.
    lastError = fuzzWorld.queueLastError;
    if (fuzzWorld.queueCreateFails)
        return NULL;
    fuzzWorld.queuesOpen++;
    // All handles are the address of the same token.
    return &queueToken;
}

BOOL WriteMsgQueue(HANDLE queue, const void* pBuffer, DWORD size, DWORD timeoutMs, DWORD flags)
{
    (void)queue;
    (void)pBuffer;
    (void)size;
    (void)timeoutMs;
    (void)flags;
    return FALSE;
}

BOOL ReadMsgQueue(HANDLE queue, void* pBuffer, DWORD size, DWORD* pBytesRead, DWORD timeoutMs, DWORD* pFlags)
{
    (void)queue;
    (void)pBuffer;
    (void)size;
    (void)pBytesRead;
    (void)timeoutMs;
    (void)pFlags;
    // Reads never deliver a message, so no message ever arrives.
    return FALSE;
}

BOOL CloseMsgQueue(HANDLE queue)
{
    // A null handle is refused and not counted.
    if (queue == NULL)
        return FALSE;
    fuzzWorld.queuesOpen--;
    return TRUE;
}
