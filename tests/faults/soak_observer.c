/* The soak's observer, preloaded into tessaline (LD_PRELOAD): logs, one line each, every command
 * message that the recognizer hands to its queue and whether the queue took it, and every time
 * the statistics file or a dump file is opened and closed, with what the close left in it. The
 * soak's checker compares that log with what the peer received and with the files.
 *   S <28 hex digits> <0|errno>    a message send and its outcome
 *   O <size>                       statistics file opened (size before)
 *   C <size> <record hex | ->      statistics file closed: size after, the record it gained
 *   D <size> <name>                dump file opened (size before)
 *   E <size> <name>                dump file closed (size after)
 * The log is $SOAK_OBSERVER_LOG, appended to with single writes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define TRACKED 8

typedef struct Tracked {
    FILE* file;
    int isDump;
    char path[512];
} Tracked;

static Tracked tracked[TRACKED];
static int logFd = -1;

static void Log(const char* format, ...)
{
    if (logFd < 0) {
        const char* path = getenv("SOAK_OBSERVER_LOG");
        if (path == NULL) return;
        logFd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (logFd < 0) return;
    }
    char line[700];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) {
        if ((size_t)n >= sizeof line) n = sizeof line - 1;
        ssize_t ignored = write(logFd, line, (size_t)n);
        (void)ignored;
    }
}

static long SizeOf(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

static int EndsWith(const char* text, const char* end)
{
    size_t a = strlen(text), b = strlen(end);
    return a >= b && strcmp(text + a - b, end) == 0;
}

static FILE* Opened(FILE* f, const char* path)
{
    int isStats = EndsWith(path, "/results.bin");
    int isDump = EndsWith(path, ".pcm");
    if (f == NULL || (!isStats && !isDump)) return f;
    for (int i = 0; i < TRACKED; i++) {
        if (tracked[i].file == NULL) {
            tracked[i].file = f;
            tracked[i].isDump = isDump;
            snprintf(tracked[i].path, sizeof tracked[i].path, "%s", path);
            break;
        }
    }
    return f;
}

FILE* fopen(const char* path, const char* mode)
{
    static FILE* (*real)(const char*, const char*);
    if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    long before = path != NULL ? SizeOf(path) : -1;
    FILE* f = real(path, mode);
    if (f != NULL && path != NULL) {
        if (EndsWith(path, "/results.bin") && mode[0] == 'a') Log("O %ld\n", before);
        if (EndsWith(path, ".pcm")) Log("D %ld %s\n", before < 0 ? 0 : before, path);
    }
    return Opened(f, path != NULL ? path : "");
}

FILE* fopen64(const char* path, const char* mode)
{
    return fopen(path, mode);
}

int fclose(FILE* f)
{
    static int (*real)(FILE*);
    if (real == NULL) real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    Tracked seen;
    seen.file = NULL;
    for (int i = 0; i < TRACKED; i++) {
        if (f != NULL && tracked[i].file == f) {
            seen = tracked[i];
            tracked[i].file = NULL;
            break;
        }
    }
    int result = real(f);
    if (seen.file == NULL) return result;
    long after = SizeOf(seen.path);
    if (seen.isDump) {
        Log("E %ld %s\n", after, seen.path);
        return result;
    }
    // The statistics file: a record, when one was written, is its last two bytes.
    char record[8] = "-";
    int fd = after >= 2 ? open(seen.path, O_RDONLY | O_CLOEXEC) : -1;
    unsigned char last[2];
    if (fd >= 0 && pread(fd, last, 2, after - 2) == 2) snprintf(record, sizeof record, "%02x%02x", last[1], last[0]);
    if (fd >= 0) close(fd);
    Log("C %ld %s\n", after, record);
    return result;
}

int mq_send(mqd_t queue, const char* bytes, size_t count, unsigned priority)
{
    static int (*real)(mqd_t, const char*, size_t, unsigned);
    if (real == NULL) real = (int (*)(mqd_t, const char*, size_t, unsigned))dlsym(RTLD_NEXT, "mq_send");
    int result = real(queue, bytes, count, priority);
    int error = result == 0 ? 0 : errno;
    char hex[2 * 64 + 1];
    size_t n = count < 64 ? count : 64;
    for (size_t i = 0; i < n; i++) snprintf(hex + 2 * i, 3, "%02x", (unsigned char)bytes[i]);
    hex[2 * n] = '\0';
    Log("S %s %d\n", hex, error);
    errno = error;
    return result;
}
