// Files, folders and attributes by instrument path. The instrument's file system lives under
// one host folder, the instrument root: $INSTRUMENT_ROOT, or the default compiled in from the
// build (the source tree's instrument/ folder). "\Tamrose Flash\voice\results.bin" becomes
// <root>/Tamrose Flash/voice/results.bin; a path without a leading backslash stays as it is,
// relative to the working folder. A missing root is a missing instrument file system: no flash
// drive and no kit data; nothing is made, and the debug output says so once.
#include "ce_internal.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#ifndef TESSALINE_INSTRUMENT_ROOT_DEFAULT
#define TESSALINE_INSTRUMENT_ROOT_DEFAULT "instrument"
#endif

// Folder and file attributes are kept as decimal text in this extended attribute.
static const char kAttributesName[] = "user.ce.attributes";

static const char* InstrumentRoot(void)
{
    const char* root = getenv("INSTRUMENT_ROOT");
    if (root == NULL || root[0] == '\0')
        root = TESSALINE_INSTRUMENT_ROOT_DEFAULT;
    return root;
}

static int missingRootReported = 0;

// The first time an instrument path meets a root that is no folder, the debug output learns
// why: every later failure (no statistics, no acoustic model) follows from it.
static void CheckRootOnce(const char* root, size_t rootLength)
{
    if (missingRootReported || rootLength == 0 || rootLength >= PATH_MAX)
        return;
    char folder[PATH_MAX];
    memcpy(folder, root, rootLength);
    folder[rootLength] = '\0';
    int savedErrno = errno;
    struct stat info;
    const char* why;
    if (stat(folder, &info) != 0)
        why = strerror(errno);
    else if (!S_ISDIR(info.st_mode))
        why = "not a folder";
    else
        why = NULL;
    errno = savedErrno;
    if (why == NULL)
        return;
    const char* env = getenv("INSTRUMENT_ROOT");
    const char* source = env != NULL && env[0] != '\0' ? "INSTRUMENT_ROOT" : "built-in default";
    ce_DebugLine("file system: instrument root %s (%s) is missing: %s", folder, source, why);
    missingRootReported = 1;
}

// A ".." component would leave the instrument root.
static int LeavesRoot(const char* path)
{
    const char* p = path;
    while (*p != '\0') {
        while (*p == '\\' || *p == '/')
            p++;
        const char* start = p;
        while (*p != '\0' && *p != '\\' && *p != '/')
            p++;
        if (p - start == 2 && start[0] == '.' && start[1] == '.')
            return 1;
    }
    return 0;
}

// Maps path into out; *pRootLength receives the length of the root part (0 for a path that
// stays relative). 0 on success, 1 when the path is refused or does not fit (errno set).
static int MapInstrumentPath(const char* path, char* out, size_t outSize, size_t* pRootLength)
{
    *pRootLength = 0;
    if (path == NULL || out == NULL || outSize == 0) {
        errno = EINVAL;
        return 1;
    }
    if (path[0] != '\\') {
        if (strlen(path) >= outSize) {
            errno = ENAMETOOLONG;
            return 1;
        }
        strcpy(out, path);
        return 0;
    }
    if (LeavesRoot(path)) {
        errno = EINVAL;
        return 1;
    }
    const char* root = InstrumentRoot();
    size_t rootLength = strlen(root);
    while (rootLength > 0 && root[rootLength - 1] == '/')
        rootLength--;
    size_t pathLength = strlen(path);
    if (rootLength + pathLength >= outSize) {
        errno = ENAMETOOLONG;
        return 1;
    }
    CheckRootOnce(root, rootLength);
    memcpy(out, root, rootLength);
    for (size_t i = 0; i < pathLength; i++)
        out[rootLength + i] = path[i] == '\\' ? '/' : path[i];
    out[rootLength + pathLength] = '\0';
    *pRootLength = rootLength;
    return 0;
}

int ce_MapPath(const char* path, char* out, size_t outSize)
{
    size_t rootLength;
    return MapInstrumentPath(path, out, outSize, &rootLength);
}

FILE* ce_fopen(const char* path, const char* mode)
{
    char host[PATH_MAX];
    if (mode == NULL || ce_MapPath(path, host, sizeof host) != 0) {
        if (mode == NULL)
            errno = EINVAL;
        return NULL;
    }
    return fopen(host, mode);
}

// Wide instrument path to host path. 0 on success; 1 with the last error set.
static int HostPathOf(LPCWSTR path, char* host, size_t hostSize, size_t* pRootLength)
{
    char narrow[PATH_MAX];
    if (ce_WideToUtf8(path, narrow, sizeof narrow) != 0 ||
        MapInstrumentPath(narrow, host, hostSize, pRootLength) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 1;
    }
    return 0;
}

static int RootIsFolder(const char* host, size_t rootLength)
{
    if (rootLength == 0)
        return 1;       // the root is "/"
    char root[PATH_MAX];
    memcpy(root, host, rootLength);
    root[rootLength] = '\0';
    struct stat info;
    return stat(root, &info) == 0 && S_ISDIR(info.st_mode);
}

BOOL CreateDirectoryW(LPCWSTR path, void* security)
{
    (void)security;
    char host[PATH_MAX];
    size_t rootLength;
    if (HostPathOf(path, host, sizeof host, &rootLength) != 0)
        return FALSE;
    size_t length = strlen(host);
    while (length > rootLength + 1 && host[length - 1] == '/')
        host[--length] = '\0';

    if (path[0] == L'\\') {
        if (!RootIsFolder(host, rootLength)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        // The folders between the root and the new one appear with it.
        for (size_t i = rootLength + 1; i < length; i++) {
            if (host[i] != '/')
                continue;
            host[i] = '\0';
            int made = mkdir(host, 0777) == 0 || errno == EEXIST;
            host[i] = '/';
            if (!made) {
                SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ce_ErrorFromErrno(errno));
                return FALSE;
            }
        }
    }
    if (mkdir(host, 0777) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ce_ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    char host[PATH_MAX];
    size_t rootLength;
    if (HostPathOf(path, host, sizeof host, &rootLength) != 0)
        return FALSE;
    char text[16];
    int length = snprintf(text, sizeof text, "%u", (unsigned)attributes);
    if (setxattr(host, kAttributesName, text, (size_t)length, 0) != 0) {
        SetLastError(ce_ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    char host[PATH_MAX];
    size_t rootLength;
    if (HostPathOf(path, host, sizeof host, &rootLength) != 0)
        return 0xFFFFFFFFu;
    char text[16];
    ssize_t length = getxattr(host, kAttributesName, text, sizeof text - 1);
    if (length < 0) {
        SetLastError(errno == ENODATA ? ERROR_FILE_NOT_FOUND : ce_ErrorFromErrno(errno));
        return 0xFFFFFFFFu;
    }
    text[length] = '\0';
    return (DWORD)strtoul(text, NULL, 10);
}
