// scope-peer: stands in for the oscilloscope application at the other end of the recognizer's
// queues. Reads "VOICE_MSG_Q" and prints each message on one line; posts a stop message on
// "VOICE_DVR_Q" after N messages, on request, or on SIGINT/SIGTERM. Honours MSGQ_PREFIX.
//
//   scope-peer [--stop-after N] [--timeout-ms T]   read and print (exit 1: nothing for T ms)
//   scope-peer --send-stop                         post one stop message and exit
//   scope-peer --remove                            remove both queues of this prefix and exit
#include <errno.h>
#include <mqueue.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ce_msgqueue.h"

// Each message is 14 bytes: a 16-bit little-endian kind at offset 0, then three 32-bit
// little-endian fields (value, channel, onOff) at offsets 2, 6 and 10. PrintMessage decodes only
// reads of exactly this length.
#define MESSAGE_SIZE 14
#define QUEUE_DEPTH 32
#define WAIT_SLICE_MS 100       // how soon a signal is noticed while waiting

// Only the signal handler sets this. The main loop tests it at the start of each turn, and waits
// are capped at WAIT_SLICE_MS, so a signal is acted on within about one slice.
static volatile sig_atomic_t stopSignal = 0;

static void OnStopSignal(int signalNumber)
{
    (void)signalNumber;
    stopSignal = 1;
}

// Every queue here is opened with the same depth and message size. readAccess picks the reading
// end or the writing end. Callers treat NULL as failure and report GetLastError.
static HANDLE OpenQueue(LPCWSTR name, int readAccess)
{
    MSGQUEUEOPTIONS options;
    memset(&options, 0, sizeof options);
    options.dwSize = sizeof options;
    options.dwMaxMessages = QUEUE_DEPTH;
    options.cbMaxMessage = MESSAGE_SIZE;
    options.bReadAccess = readAccess;
    return CreateMsgQueue(name, &options);
}

// 0 when the stop message was posted.
static int PostStop(void)
{
    HANDLE queue = OpenQueue(L"VOICE_DVR_Q", 0);
    if (queue == NULL) {
        fprintf(stderr, "scope-peer: cannot open VOICE_DVR_Q (error %u)\n", (unsigned)GetLastError());
        return 1;
    }
    // The stop message is 14 zero bytes. Its content is not otherwise set.
    uint8_t stop[MESSAGE_SIZE] = {0};
    BOOL written = WriteMsgQueue(queue, stop, sizeof stop, 0, 0);
    if (!written)
        fprintf(stderr, "scope-peer: stop message not taken (error %u)\n", (unsigned)GetLastError());
    // The handle is closed whether or not the write succeeded, and the result is then mapped to 0
    // or 1.
    CloseMsgQueue(queue);
    return written ? 0 : 1;
}

static int RemoveQueues(void)
{
    // Each name maps to a POSIX queue "/" + prefix + name. For example, MSGQ_PREFIX=t gives
    // /tVOICE_MSG_Q and /tVOICE_DVR_Q.
    const char* prefix = getenv("MSGQ_PREFIX");
    if (prefix == NULL)
        prefix = "";
    const char* names[] = {"VOICE_MSG_Q", "VOICE_DVR_Q"};
    int status = 0;
    for (const char* name : names) {
        char posixName[300];
        snprintf(posixName, sizeof posixName, "/%s%s", prefix, name);
        // A queue that is already gone (ENOENT) is not an error, so repeating --remove still exits
        // 0. Any other failure sets status 2, but the second name is still tried.
        if (mq_unlink(posixName) != 0 && errno != ENOENT) {
            fprintf(stderr, "scope-peer: cannot remove %s: %s\n", posixName, strerror(errno));
            status = 2;
        }
    }
    return status;
}

static uint32_t Uint32At(const uint8_t* at)
{
    // Assembles the bytes least significant first, so 05 00 00 00 gives 5 whatever the host's byte
    // order.
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

static const char* KindName(unsigned kind)
{
    // Kinds 14, 17 to 19 and anything above 20 print as Unknown.
    switch (kind) {
    case 0: return "Listening";
    case 1: return "SelectChannel";
    case 2: return "MoveFine";
    case 3: return "Move";
    case 4: return "Zoom";
    case 5: return "LargerSmaller";
    case 6: return "TriggerLevel";
    case 7: return "ChannelDisplay";
    case 8: return "Undo";
    case 9: return "Again";
    case 10: return "RunControl";
    case 11: return "Autoscale";
    case 12: return "DefaultSetup";
    case 13: return "ClearDisplay";
    case 15: return "GoToTrigger";
    case 16: return "HelpClose";
    case 20: return "QuickAction";
    default: return "Unknown";
    }
}

// What the application makes of a message: the phrase it stands for.
static void DescribeMessage(unsigned kind, uint32_t value, uint32_t channel, uint32_t onOff, char* out, size_t outSize)
{
    // Every case checks the range of value before indexing a table or using it, and anything out
    // of range ends as "unknown". For example, kind 3 with value 2 gives "move up", and kind 1
    // with value 0 gives "select channel 1". Channel and onOff are read only for kind 7.
    static const char* const directions[] = {"left", "right", "up", "down"};
    static const char* const listening[] = {"hello", "goodbye", "rejection"};
    const char* text = NULL;
    switch (kind) {
    case 0: if (value < 3) text = listening[value]; break;
    case 1: if (value < 4) { snprintf(out, outSize, "select channel %u", (unsigned)value + 1); return; } break;
    case 2: if (value < 4) { snprintf(out, outSize, "move %s fine", directions[value]); return; } break;
    case 3: if (value < 4) { snprintf(out, outSize, "move %s", directions[value]); return; } break;
    case 4: if (value < 2) text = value ? "zoom in" : "zoom out"; break;
    case 5: if (value < 2) text = value ? "larger" : "smaller"; break;
    case 6: if (value < 2) text = value ? "trigger level up" : "trigger level down"; break;
    case 7:
        if (channel < 4 && onOff < 2) {
            snprintf(out, outSize, "turn %s channel %u", onOff ? "on" : "off", (unsigned)channel + 1);
            return;
        }
        break;
    case 8: text = "undo"; break;
    case 9: text = "again"; break;
    // Value 0 means stop, 1 means run and 2 means single.
    case 10: if (value < 3) text = value == 1 ? "run" : value == 0 ? "stop" : "single"; break;
    case 11: text = "autoscale"; break;
    case 12: text = "default setup"; break;
    case 13: text = "clear display"; break;
    case 15: text = "go to trigger"; break;
    case 16: if (value < 2) text = value ? "help" : "close"; break;
    case 20: text = "quick action"; break;
    default: break;
    }
    snprintf(out, outSize, "%s", text != NULL ? text : "unknown");
}

static void PrintMessage(const uint8_t* bytes, DWORD count)
{
    char line[256];
    size_t used = 0;
    // Writes each byte as two hex digits with a separating space. A full 14-byte message takes 41
    // characters, well inside line.
    for (DWORD i = 0; i < count; i++)
        used += (size_t)snprintf(line + used, sizeof line - used, i == 0 ? "%02X" : " %02X", bytes[i]);
    // A read of any other length is shown only as hex, so fields are never decoded from a partial
    // buffer.
    if (count != MESSAGE_SIZE) {
        printf("%s  short message of %u bytes\n", line, (unsigned)count);
        return;
    }
    unsigned kind = (unsigned)bytes[0] | ((unsigned)bytes[1] << 8);
    uint32_t value = Uint32At(bytes + 2);
    uint32_t channel = Uint32At(bytes + 6);
    uint32_t onOff = Uint32At(bytes + 10);
    char phrase[64];
    DescribeMessage(kind, value, channel, onOff, phrase, sizeof phrase);
    printf("%s  %s value=%u channel=%u onoff=%u  %s\n", line, KindName(kind), (unsigned)value,
           (unsigned)channel, (unsigned)onOff, phrase);
}

static long MillisecondsSince(const struct timespec* start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative, and the sum is still right. For example, going
    // from 1.9 s to 3.1 s gives 2000 + (-800) = 1200 ms.
    return (long)(now.tv_sec - start->tv_sec) * 1000L + (now.tv_nsec - start->tv_nsec) / 1000000L;
}

static int ParseCount(const char* text, unsigned long* pValue)
{
    // Requires a leading digit, because strtoul would also accept spaces and a sign. A "-1" would
    // otherwise pass as a huge count.
    if (text == NULL || *text < '0' || *text > '9')
        return 1;
    char* end = NULL;
    errno = 0;
    *pValue = strtoul(text, &end, 10);
    // Fails on trailing characters or on overflow (ERANGE).
    return (errno != 0 || *end != '\0') ? 1 : 0;
}

static int Usage(void)
{
    fprintf(stderr, "usage: scope-peer [--stop-after N] [--timeout-ms T] | --send-stop | --remove\n");
    return 2;
}

int main(int argc, char** argv)
{
    unsigned long stopAfter = 0;     // 0: read until a signal or the time-out
    unsigned long timeoutMs = 0;     // 0: wait for ever
    // Options are handled left to right. --send-stop or --remove acts at once and ignores whatever
    // follows. An option missing its argument falls through to Usage.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--send-stop") == 0)
            return PostStop() == 0 ? 0 : 2;
        if (strcmp(argv[i], "--remove") == 0)
            return RemoveQueues();
        if (strcmp(argv[i], "--stop-after") == 0 && i + 1 < argc) {
            if (ParseCount(argv[++i], &stopAfter) != 0 || stopAfter == 0)
                return Usage();
        } else if (strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc) {
            // The upper bound keeps timeoutMs representable as a positive long for the subtraction
            // in the loop, even where long is 32 bits.
            if (ParseCount(argv[++i], &timeoutMs) != 0 || timeoutMs == 0 || timeoutMs > 0x7FFFFFFFul)
                return Usage();
        } else {
            return Usage();
        }
    }

    // Line buffering shows each printed message immediately, even when stdout is a pipe.
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;       // no SA_RESTART: a wait ends at the signal
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    HANDLE queue = OpenQueue(L"VOICE_MSG_Q", 1);
    if (queue == NULL) {
        fprintf(stderr, "scope-peer: cannot open VOICE_MSG_Q (error %u)\n", (unsigned)GetLastError());
        return 2;
    }

    unsigned long received = 0;
    struct timespec lastArrival;
    // The time-out counts idle time since the last arrival, starting from now, not total run time.
    clock_gettime(CLOCK_MONOTONIC, &lastArrival);
    int status = 0;
    for (;;) {
        if (stopSignal) {
            status = PostStop() == 0 ? 0 : 2;
            break;
        }
        DWORD waitMs = WAIT_SLICE_MS;
        if (timeoutMs != 0) {
            // The wait is cut to the time that remains. For example, with timeoutMs 250 and 180 ms
            // already idle, left is 70, so this read waits 70 ms.
            long left = (long)timeoutMs - MillisecondsSince(&lastArrival);
            if (left <= 0) {
                fprintf(stderr, "scope-peer: nothing arrived for %lu ms\n", timeoutMs);
                status = 1;
                break;
            }
            if (left < WAIT_SLICE_MS)
                waitMs = (DWORD)left;
        }
        uint8_t message[MESSAGE_SIZE];
        DWORD count = 0;
        DWORD flags = 0;
        if (ReadMsgQueue(queue, message, sizeof message, &count, waitMs, &flags)) {
            PrintMessage(message, count);
            clock_gettime(CLOCK_MONOTONIC, &lastArrival);
            // The count advances only while --stop-after is set. The stop message is posted right
            // after the Nth message is printed.
            if (stopAfter != 0 && ++received >= stopAfter) {
                status = PostStop() == 0 ? 0 : 2;
                break;
            }
            continue;
        }
        DWORD error = GetLastError();
        // An oversized message is reported and the loop goes on. It neither counts toward
        // --stop-after nor resets the idle time.
        if (error == ERROR_INSUFFICIENT_BUFFER) {
            fprintf(stderr, "scope-peer: a message longer than %d bytes was dropped\n", MESSAGE_SIZE);
        } else if (error != ERROR_TIMEOUT) {
            fprintf(stderr, "scope-peer: reading VOICE_MSG_Q failed (error %u)\n", (unsigned)error);
            status = 2;
            break;
        }
    }
    CloseMsgQueue(queue);
    return status;
}
