// What the whole-process tests of tessaline share: the 14-byte messages they expect, shell
// quoting, a monotonic clock, raw sample files, and speech synthesized by flite once per build
// tree (22050 Hz mono, kept in a cache folder of the test's own).
#ifndef TESTS_SPOKEN_SESSION_H
#define TESTS_SPOKEN_SESSION_H

#include <mqueue.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

typedef std::array<uint8_t, 14> Message;

static inline Message Msg(uint16_t kind, uint32_t value, uint32_t channel = 0, uint32_t onOff = 0)
{
    Message m{};
    m[0] = (uint8_t)kind;
    m[2] = (uint8_t)value;
    m[6] = (uint8_t)channel;
    m[10] = (uint8_t)onOff;
    return m;
}

static inline std::string Describe(const std::vector<Message>& messages)
{
    std::string text;
    for (const Message& m : messages) {
        char one[64];
        snprintf(one, sizeof one, "[kind %u value %u channel %u on %u] ", m[0], m[2], m[6], m[10]);
        text += one;
    }
    return text.empty() ? "(none)" : text;
}

static inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

static inline bool Shell(const std::string& command)
{
    return system(command.c_str()) == 0;
}

static inline long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits up to waitMs for one message on a queue. The length read (a message is 14 bytes; any
// other length is the recognizer's fault), or -1 when none came.
static inline ssize_t ReceiveMessage(mqd_t queue, long waitMs, Message* pMessage)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += waitMs / 1000;
    ts.tv_nsec += (waitMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    char buffer[64];
    ssize_t n = mq_timedreceive(queue, buffer, sizeof buffer, NULL, &ts);
    if (n == (ssize_t)pMessage->size()) {
        memcpy(pMessage->data(), buffer, pMessage->size());
    }
    return n;
}

// A raw file of 16-bit little-endian samples; empty when it cannot be read.
static inline std::vector<int16_t> ReadSamples(const std::string& path)
{
    std::vector<int16_t> samples;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL) {
        return samples;
    }
    uint8_t pair[2];
    while (fread(pair, 1, 2, f) == 2) {
        samples.push_back((int16_t)(pair[0] | (pair[1] << 8)));
    }
    fclose(f);
    return samples;
}

// One utterance in a flite voice as 22050 Hz mono samples, synthesized on first use into cacheDir.
static inline std::vector<int16_t> Speech(const std::string& text, const std::string& voice,
                                          const std::string& cacheDir)
{
    std::string name = voice + "-" + text;
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    std::string path = cacheDir + "/" + name + ".raw";
    if (access(path.c_str(), R_OK) != 0) {
        mkdir(cacheDir.c_str(), 0755);
        // Built under a private name and renamed, so that tests running side by side never
        // see half a file.
        std::string work = path + "." + std::to_string(getpid());
        // sox in its repeatable mode: its dither is seeded the same way every time, so every
        // build tree hears the same bytes (flite itself is deterministic).
        Shell("flite -voice " + Quote(voice) + " -t " + Quote(text) + " -o " + Quote(work + ".wav")
              + " && sox -V1 -R " + Quote(work + ".wav") + " -e signed-integer -b 16 -c 1 -L -t raw "
              + Quote(work) + " vol 0.7 rate 22050 && mv " + Quote(work) + " " + Quote(path)
              + "; rm -f " + Quote(work + ".wav"));
    }
    return ReadSamples(path);
}

#endif
