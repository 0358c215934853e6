// The kit's file-stream extension (st_): a reader over a file named by an instrument path,
// mapped to the host like every instrument path. The acoustic model and the context take the
// stream over and close it once they have read it. The reader also knows its host path, which
// lets an acoustic-model file name its model folder relative to its own folder. A file that does
// not open is reported on the system's debug output.
#include "kit_stream.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "ce_system.h"
#include "kit_internal.h"

enum {
    ST_ERROR_ARGUMENT = 1,
    ST_ERROR_PATH = 2,      // not a path that maps into the instrument
    ST_ERROR_NOT_FOUND = 3,
    ST_ERROR_OPEN = 4,      // there but not readable, or not a plain file
    ST_ERROR_MEMORY = 5,
    ST_ERROR_INSTANCE = 6,  // not a live stream instance
    ST_ERROR_IO = 7
};

typedef struct StreamReader {
    FILE* file;
    size_t size;
    struct StreamReader* pNext;
    char hostPath[PATH_MAX];
} StreamReader;

static StreamReader* liveStreams = NULL;

static StreamReader* FindStream(uintptr_t instance)
{
    for (StreamReader* p = liveStreams; p != NULL; p = p->pNext) {
        if ((uintptr_t)p == instance) {
            return p;
        }
    }
    return NULL;
}

static int StreamRead(uintptr_t instance, void* pBuffer, size_t size, size_t* pRead)
{
    StreamReader* s = FindStream(instance);
    if (s == NULL) {
        return ST_ERROR_INSTANCE;
    }
    if (pRead == NULL || (pBuffer == NULL && size > 0)) {
        return ST_ERROR_ARGUMENT;
    }
    size_t got = size > 0 ? fread(pBuffer, 1, size, s->file) : 0;
    *pRead = got;
    if (got < size && ferror(s->file)) {
        return ST_ERROR_IO;
    }
    return 0;
}

static int StreamSize(uintptr_t instance, size_t* pSize)
{
    StreamReader* s = FindStream(instance);
    if (s == NULL) {
        return ST_ERROR_INSTANCE;
    }
    if (pSize == NULL) {
        return ST_ERROR_ARGUMENT;
    }
    *pSize = s->size;
    return 0;
}

static int StreamSeek(uintptr_t instance, size_t offset)
{
    StreamReader* s = FindStream(instance);
    if (s == NULL) {
        return ST_ERROR_INSTANCE;
    }
    if (offset > s->size || offset > (size_t)LONG_MAX) {
        return ST_ERROR_ARGUMENT;
    }
    if (fseek(s->file, (long)offset, SEEK_SET) != 0) {
        return ST_ERROR_IO;
    }
    return 0;
}

static int StreamClose(uintptr_t instance)
{
    StreamReader* s = FindStream(instance);
    if (s == NULL) {
        return ST_ERROR_INSTANCE;
    }
    StreamReader** ppLink = &liveStreams;
    while (*ppLink != s) {
        ppLink = &(*ppLink)->pNext;
    }
    *ppLink = s->pNext;
    int failed = fclose(s->file) != 0;
    free(s);
    return failed ? ST_ERROR_IO : 0;
}

int st_CreateStreamReaderFromFile(const char* path, ST_STREAM_INTERFACE* pInterface, uintptr_t* pStreamInstance)
{
    if (path == NULL || pInterface == NULL || pStreamInstance == NULL) {
        return ST_ERROR_ARGUMENT;
    }
    StreamReader* s = (StreamReader*)calloc(1, sizeof *s);
    if (s == NULL) {
        ce_DebugLine("speech kit: cannot open %s: out of memory", path);
        return ST_ERROR_MEMORY;
    }
    if (ce_MapPath(path, s->hostPath, sizeof s->hostPath) != 0) {
        ce_DebugLine("speech kit: cannot open %s: not a path on the instrument", path);
        free(s);
        return ST_ERROR_PATH;
    }
    s->file = fopen(s->hostPath, "rb");
    if (s->file == NULL) {
        int code = errno == ENOENT || errno == ENOTDIR ? ST_ERROR_NOT_FOUND : ST_ERROR_OPEN;
        ce_DebugLine("speech kit: cannot open %s (%s): %s", path, s->hostPath, strerror(errno));
        free(s);
        return code;
    }
    // A folder opens for reading on Linux; only a plain file is a stream.
    struct stat st;
    if (fstat(fileno(s->file), &st) != 0 || !S_ISREG(st.st_mode)) {
        ce_DebugLine("speech kit: cannot open %s (%s): not a plain file", path, s->hostPath);
        fclose(s->file);
        free(s);
        return ST_ERROR_OPEN;
    }
    s->size = (size_t)st.st_size;
    s->pNext = liveStreams;
    liveStreams = s;
    pInterface->pfRead = StreamRead;
    pInterface->pfSize = StreamSize;
    pInterface->pfSeek = StreamSeek;
    pInterface->pfClose = StreamClose;
    *pStreamInstance = (uintptr_t)s;
    return 0;
}

const char* KitStreamHostPath(const ST_STREAM_INTERFACE* pInterface, uintptr_t streamInstance)
{
    if (pInterface == NULL || pInterface->pfRead != StreamRead) {
        return NULL;
    }
    StreamReader* s = FindStream(streamInstance);
    return s != NULL ? s->hostPath : NULL;
}
