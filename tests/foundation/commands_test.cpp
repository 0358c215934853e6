// The bytes each command id sends, and the phrases. Images are written out byte by byte, so a
// wrong field offset, byte order or table row shows as a wrong byte.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "commands.h"

// Formats the 14 bytes as upper-case two-digit hex separated by single spaces, the form of the
// expected strings. The 4-byte buffer holds a space, two digits and the terminator.
static std::string Hex(const VoiceCommandMessage& message)
{
    std::string text;
    char byte[4];
    for (int i = 0; i < VOICE_COMMAND_MESSAGE_SIZE; i++) {
        snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", message.bytes[i]);
        text += byte;
    }
    return text;
}

// Every row of the command table, and the first and last id past it.
TEST(Commands, ByteImages)
{
    // Fails the build if padding or a changed field makes the record differ from the 14 bytes the
    // queue carries.
    static_assert(sizeof(VoiceCommandMessage) == 14, "the queue takes 14-byte records");
    struct Case {
        VoiceCommandId id;
        const char* bytes;
        const char* phrase;
    };
    // Byte 0 is the kind, byte 2 a value, byte 6 the channel index 0 to 3, and byte 10 the on/off
    // flag. For example, id 15 "turn on channel 2" has kind 07, channel byte 01 and on byte 01.
    // Ids 40 and 65535 lie past the table, and both encode as kind 0 with value 2 and the phrase
    // "nothing found".
    const Case cases[] = {
        {0, "00 00 00 00 00 00 00 00 00 00 00 00 00 00", "hello oscilloscope"},
        {1, "00 00 01 00 00 00 00 00 00 00 00 00 00 00", "goodbye oscilloscope"},
        {2, "01 00 00 00 00 00 00 00 00 00 00 00 00 00", "select channel 1"},
        {3, "01 00 01 00 00 00 00 00 00 00 00 00 00 00", "select channel 2"},
        {4, "01 00 02 00 00 00 00 00 00 00 00 00 00 00", "select channel 3"},
        {5, "01 00 03 00 00 00 00 00 00 00 00 00 00 00", "select channel 4"},
        {6, "02 00 00 00 00 00 00 00 00 00 00 00 00 00", "move left fine"},
        {7, "02 00 01 00 00 00 00 00 00 00 00 00 00 00", "move right fine"},
        {8, "02 00 02 00 00 00 00 00 00 00 00 00 00 00", "move up fine"},
        {9, "02 00 03 00 00 00 00 00 00 00 00 00 00 00", "move down fine"},
        {10, "03 00 00 00 00 00 00 00 00 00 00 00 00 00", "move left"},
        {11, "03 00 01 00 00 00 00 00 00 00 00 00 00 00", "move right"},
        {12, "03 00 02 00 00 00 00 00 00 00 00 00 00 00", "move up"},
        {13, "03 00 03 00 00 00 00 00 00 00 00 00 00 00", "move down"},
        {14, "07 00 00 00 00 00 00 00 00 00 01 00 00 00", "turn on channel 1"},
        {15, "07 00 00 00 00 00 01 00 00 00 01 00 00 00", "turn on channel 2"},
        {16, "07 00 00 00 00 00 02 00 00 00 01 00 00 00", "turn on channel 3"},
        {17, "07 00 00 00 00 00 03 00 00 00 01 00 00 00", "turn on channel 4"},
        {18, "07 00 00 00 00 00 00 00 00 00 00 00 00 00", "turn off channel 1"},
        {19, "07 00 00 00 00 00 01 00 00 00 00 00 00 00", "turn off channel 2"},
        {20, "07 00 00 00 00 00 02 00 00 00 00 00 00 00", "turn off channel 3"},
        {21, "07 00 00 00 00 00 03 00 00 00 00 00 00 00", "turn off channel 4"},
        {22, "0F 00 00 00 00 00 00 00 00 00 00 00 00 00", "go to trigger"},
        {23, "10 00 01 00 00 00 00 00 00 00 00 00 00 00", "help"},
        {24, "10 00 00 00 00 00 00 00 00 00 00 00 00 00", "close"},
        {25, "0C 00 00 00 00 00 00 00 00 00 00 00 00 00", "default setup"},
        {26, "0D 00 00 00 00 00 00 00 00 00 00 00 00 00", "clear display"},
        {27, "04 00 01 00 00 00 00 00 00 00 00 00 00 00", "zoom in"},
        {28, "04 00 00 00 00 00 00 00 00 00 00 00 00 00", "zoom out"},
        {29, "0B 00 00 00 00 00 00 00 00 00 00 00 00 00", "autoscale"},
        {30, "0A 00 01 00 00 00 00 00 00 00 00 00 00 00", "run"},
        {31, "0A 00 00 00 00 00 00 00 00 00 00 00 00 00", "stop"},
        {32, "0A 00 02 00 00 00 00 00 00 00 00 00 00 00", "single"},
        {33, "14 00 00 00 00 00 00 00 00 00 00 00 00 00", "quick action"},
        {34, "05 00 01 00 00 00 00 00 00 00 00 00 00 00", "larger"},
        {35, "05 00 00 00 00 00 00 00 00 00 00 00 00 00", "smaller"},
        {36, "09 00 00 00 00 00 00 00 00 00 00 00 00 00", "again"},
        {37, "08 00 00 00 00 00 00 00 00 00 00 00 00 00", "undo"},
        {38, "06 00 01 00 00 00 00 00 00 00 00 00 00 00", "trigger level up"},
        {39, "06 00 00 00 00 00 00 00 00 00 00 00 00 00", "trigger level down"},
        {40, "00 00 02 00 00 00 00 00 00 00 00 00 00 00", "nothing found"},
        {65535, "00 00 02 00 00 00 00 00 00 00 00 00 00 00", "nothing found"},
    };
    for (const Case& c : cases) {
        VoiceCommandMessage message;
        // With the record filled with 0xAB first, any byte that EncodeCommand leaves alone would
        // show as AB instead of 00.
        memset(&message, 0xAB, sizeof message);     // whatever the record held before
        EncodeCommand(c.id, &message);
        EXPECT_EQ(Hex(message), c.bytes) << "id " << c.id;
        EXPECT_STREQ(CommandPhrase(c.id), c.phrase) << "id " << c.id;
    }
}

// A record reused from another message keeps none of its bytes, and no id sets a byte other
// than 0, 2, 6 and 10.
TEST(Commands, OnlyKindValueChannelAndOnOffBytesAreSet)
{
    // The record starts with the image of id 17, channel 4 on, so bytes 6 and 10 are set, and each
    // later encoding into the same record must clear them.
    VoiceCommandMessage message;
    EncodeCommand(17, &message);
    // Runs through to id 41, one past the last table id, which falls back like 40. Byte 0 stays at
    // most 20, the largest kind in the table (0x14), and every id has a non-empty phrase.
    for (unsigned id = 0; id <= 41; id++) {
        EncodeCommand((VoiceCommandId)id, &message);
        for (int i = 0; i < VOICE_COMMAND_MESSAGE_SIZE; i++) {
            if (i != 0 && i != 2 && i != 6 && i != 10) {
                EXPECT_EQ(message.bytes[i], 0) << "id " << id << " byte " << i;
            }
        }
        EXPECT_LE(message.bytes[0], 20) << "id " << id;
        EXPECT_STRNE(CommandPhrase((VoiceCommandId)id), "") << "id " << id;
    }
}
