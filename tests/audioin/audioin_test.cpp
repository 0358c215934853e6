// The audio input on ALSA: what it hands out through the capture table is the audio of the
// device, byte for byte, across captures; device numbers and failures behave as the audio loop
// expects. The device is a raw file behind the ALSA file plugin (scripts/alsa-file-source).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit_audioin.h"

namespace {

const uint32_t kRate = 22050;
const uint32_t kBuffers = 50;
const uint32_t kPeriod = 440;   // twice the recognizer's 220-sample frame

// A temp folder with a raw file of known samples and an ALSA configuration that reads it.
// ALSA reads its configuration once per process; gtest_discover_tests runs each test alone.
struct FileSource : ::testing::Test {
    std::string dir;
    std::vector<uint8_t> audio;

    void SetUp() override
    {
        char tmpl[] = "/tmp/audioin_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Not a multiple of the period: the last fetch straddles the file's end.
        const size_t samples = 10 * kPeriod + 123;
        for (size_t i = 0; i < samples; i++) {
            uint16_t v = (uint16_t)(i * 7919u + 13u);
            audio.push_back((uint8_t)(v & 0xFF));
            audio.push_back((uint8_t)(v >> 8));
        }
        std::string raw = dir + "/in.raw";
        FILE* f = fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(audio.data(), 1, audio.size(), f), audio.size());
        fclose(f);
        std::string conf = dir + "/asound.conf";
        std::string cmd = std::string(ALSA_FILE_SOURCE) + " '" + raw + "' '" + conf + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
};

struct StatusLog {
    std::vector<int32_t> codes;
};

void RecordStatus(void* pUserData, int32_t status)
{
    ((StatusLog*)pUserData)->codes.push_back(status);
}

// Fetches until at least `want` bytes are collected, within one capture.
void FetchInto(CaptureInterface* pTable, void* pInstance, size_t want, std::vector<uint8_t>* pOut)
{
    while (pOut->size() < want) {
        void* pData = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(pTable->pfFetch(pInstance, &pData, &bytes), 0);
        ASSERT_NE(pData, nullptr);
        ASSERT_EQ(bytes, kPeriod * 2);
        pOut->insert(pOut->end(), (uint8_t*)pData, (uint8_t*)pData + bytes);
        ASSERT_EQ(pTable->pfReturn(pInstance, pData), 0);
    }
}

TEST_F(FileSource, DefaultInputHandsOutTheFileBytesExactlyAcrossCaptures)
{
    AUDIOIN_H h = nullptr;
    ASSERT_EQ(audioin_OpenEx(-1, kRate, kBuffers, kPeriod, &h), 0);
    ASSERT_NE(h, nullptr);
    StatusLog log;
    EXPECT_EQ(audioin_SetStatusCallback(h, RecordStatus, &log), 0);
    CaptureInterface* pTable = nullptr;
    void* pInstance = nullptr;
    ASSERT_EQ(audioin_BorrowInterface(h, &pTable, &pInstance), 0);

    // Three captures, as the kit makes one per utterance: nothing lost or repeated between them.
    std::vector<uint8_t> got;
    const size_t parts[] = {3 * kPeriod * 2, 7 * kPeriod * 2, audio.size()};
    for (size_t want : parts) {
        ASSERT_EQ(pTable->pfStart(pInstance), 0);
        FetchInto(pTable, pInstance, want, &got);
        ASSERT_EQ(pTable->pfStop(pInstance), 0);
    }
    ASSERT_GE(got.size(), audio.size());
    EXPECT_EQ(0, memcmp(got.data(), audio.data(), audio.size()));
    EXPECT_TRUE(log.codes.empty());

    EXPECT_EQ(audioin_Close(&h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(FileSource, DeviceOneFailsAndTheDefaultInputOpens)
{
    // ALSA's own complaint about the missing device stays unprinted.
    std::string errPath = dir + "/stderr.txt";
    fflush(stderr);
    int savedErr = dup(2);
    FILE* errFile = fopen(errPath.c_str(), "w");
    ASSERT_NE(errFile, nullptr);
    dup2(fileno(errFile), 2);
    AUDIOIN_H h = nullptr;
    int rc = audioin_OpenEx(1, kRate, kBuffers, kPeriod, &h);
    fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    fclose(errFile);
    struct stat st;
    ASSERT_EQ(stat(errPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(audioin_ErrorGetString(rc), nullptr);
    EXPECT_STRNE(audioin_ErrorGetString(rc), "");
    ASSERT_EQ(audioin_OpenEx(-1, kRate, kBuffers, kPeriod, &h), 0);
    EXPECT_EQ(audioin_Close(&h), 0);
}

TEST_F(FileSource, MisuseFailsCleanly)
{
    AUDIOIN_H h = nullptr;
    // Bad opening arguments.
    EXPECT_NE(audioin_OpenEx(-1, kRate, kBuffers, kPeriod, nullptr), 0);
    EXPECT_NE(audioin_OpenEx(-2, kRate, kBuffers, kPeriod, &h), 0);
    EXPECT_NE(audioin_OpenEx(-1, 0, kBuffers, kPeriod, &h), 0);
    EXPECT_NE(audioin_OpenEx(-1, kRate, 1, kPeriod, &h), 0);
    EXPECT_NE(audioin_OpenEx(-1, kRate, kBuffers, 0, &h), 0);
    EXPECT_NE(audioin_OpenEx(-1, kRate, 0xFFFFFFFFu, 0xFFFFFFFFu, &h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(audioin_Close(&h), 0);
    EXPECT_NE(audioin_Close(nullptr), 0);
    EXPECT_NE(audioin_SetStatusCallback(nullptr, RecordStatus, nullptr), 0);

    ASSERT_EQ(audioin_OpenEx(-1, kRate, kBuffers, kPeriod, &h), 0);
    CaptureInterface* pTable = nullptr;
    void* pInstance = nullptr;
    EXPECT_NE(audioin_BorrowInterface(h, nullptr, &pInstance), 0);
    ASSERT_EQ(audioin_BorrowInterface(h, &pTable, &pInstance), 0);
    // A fetch outside a capture hands out nothing.
    void* pData = (void*)&h;
    uint32_t bytes = 99;
    EXPECT_NE(pTable->pfFetch(pInstance, &pData, &bytes), 0);
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_NE(pTable->pfFetch(pInstance, nullptr, &bytes), 0);
    // Only the block handed out can be handed back; a stop without a start is harmless.
    EXPECT_NE(pTable->pfReturn(pInstance, &bytes), 0);
    EXPECT_EQ(pTable->pfStop(pInstance), 0);
    EXPECT_EQ(audioin_Close(&h), 0);
}

TEST(AudioInErrors, EveryCodeHasAText)
{
    for (int code = -5; code < 40; code++) {
        const char* text = audioin_ErrorGetString(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(strlen(text), 0u);
    }
}

}  // namespace
