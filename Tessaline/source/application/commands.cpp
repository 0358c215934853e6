// The 40 commands, their phrases and the bytes each one sends. One table for every language:
// the compiled contexts give each spoken command the id of its row here.
#include "commands.h"

#include <string.h>

typedef struct CommandRow {
    const char* phrase;
    VoiceMessageKind kind;
    uint8_t value;
    uint8_t channelIndex;
    uint8_t onOff;
} CommandRow;

// Indexed by command id, so the order of the rows is the order of the ids the compiled contexts
// hand out: row 0 is the wake phrase and row 1 the goodbye, as VoiceCommandWake and
// VoiceCommandGoodbye expect.
static const CommandRow commandRows[VoiceCommandCount] = {
    {"hello oscilloscope", VoiceKindListening, VoiceListeningHello, 0, 0},
    {"goodbye oscilloscope", VoiceKindListening, VoiceListeningGoodbye, 0, 0},
    {"select channel 1", VoiceKindSelectChannel, 0, 0, 0},
    {"select channel 2", VoiceKindSelectChannel, 1, 0, 0},
    {"select channel 3", VoiceKindSelectChannel, 2, 0, 0},
    {"select channel 4", VoiceKindSelectChannel, 3, 0, 0},
    {"move left fine", VoiceKindMoveFine, 0, 0, 0},
    {"move right fine", VoiceKindMoveFine, 1, 0, 0},
    {"move up fine", VoiceKindMoveFine, 2, 0, 0},
    {"move down fine", VoiceKindMoveFine, 3, 0, 0},
    {"move left", VoiceKindMove, 0, 0, 0},
    {"move right", VoiceKindMove, 1, 0, 0},
    {"move up", VoiceKindMove, 2, 0, 0},
    {"move down", VoiceKindMove, 3, 0, 0},
    {"turn on channel 1", VoiceKindChannelDisplay, 0, 0, 1},
    {"turn on channel 2", VoiceKindChannelDisplay, 0, 1, 1},
    {"turn on channel 3", VoiceKindChannelDisplay, 0, 2, 1},
    {"turn on channel 4", VoiceKindChannelDisplay, 0, 3, 1},
    {"turn off channel 1", VoiceKindChannelDisplay, 0, 0, 0},
    {"turn off channel 2", VoiceKindChannelDisplay, 0, 1, 0},
    {"turn off channel 3", VoiceKindChannelDisplay, 0, 2, 0},
    {"turn off channel 4", VoiceKindChannelDisplay, 0, 3, 0},
    {"go to trigger", VoiceKindGoToTrigger, 0, 0, 0},
    {"help", VoiceKindHelpClose, 1, 0, 0},
    {"close", VoiceKindHelpClose, 0, 0, 0},
    {"default setup", VoiceKindDefaultSetup, 0, 0, 0},
    {"clear display", VoiceKindClearDisplay, 0, 0, 0},
    {"zoom in", VoiceKindZoom, 1, 0, 0},
    {"zoom out", VoiceKindZoom, 0, 0, 0},
    {"autoscale", VoiceKindAutoscale, 0, 0, 0},
    {"run", VoiceKindRunControl, 1, 0, 0},        // run control does not follow its ids' order
    {"stop", VoiceKindRunControl, 0, 0, 0},
    {"single", VoiceKindRunControl, 2, 0, 0},
    {"quick action", VoiceKindQuickAction, 0, 0, 0},
    {"larger", VoiceKindLargerSmaller, 1, 0, 0},
    {"smaller", VoiceKindLargerSmaller, 0, 0, 0},
    {"again", VoiceKindAgain, 0, 0, 0},
    {"undo", VoiceKindUndo, 0, 0, 0},
    {"trigger level up", VoiceKindTriggerLevel, 1, 0, 0},
    {"trigger level down", VoiceKindTriggerLevel, 0, 0, 0},
};

// Answered for any id past the table, so a caller always has a printable phrase.
static const char noCommandPhrase[] = "nothing found";

// The record is packed: its 32-bit fields sit off alignment, so each goes a byte at a time.
static void PutUint16(uint8_t* at, uint16_t v)
{
    at[0] = (uint8_t)(v & 0xFF);
    at[1] = (uint8_t)(v >> 8);
}

static void PutUint32(uint8_t* at, uint32_t v)
{
    // Least significant byte first: 0x0A0B0C0D goes out as 0D 0C 0B 0A.
    at[0] = (uint8_t)(v & 0xFF);
    at[1] = (uint8_t)((v >> 8) & 0xFF);
    at[2] = (uint8_t)((v >> 16) & 0xFF);
    at[3] = (uint8_t)(v >> 24);
}

void EncodeCommand(VoiceCommandId id, VoiceCommandMessage* pMessage)
{
    if (pMessage == NULL)
        return;
    uint8_t* bytes = pMessage->bytes;
    // Zeroing first leaves every byte not written below at zero, including the upper bytes of each
    // widened field.
    memset(bytes, 0, VOICE_COMMAND_MESSAGE_SIZE);
    // The id is unsigned, so this one test catches every value outside the table; such an id goes
    // out as a Listening rejection, kind 0 at byte 0 and value 2 at byte 2.
    if (id >= VoiceCommandCount) {
        PutUint16(bytes + 0, VoiceKindListening);
        PutUint32(bytes + 2, VoiceListeningRejection);
        return;
    }
    // Example: "turn on channel 3" is id 16 and gives kind 7 in bytes 0-1, value 0 in bytes 2-5,
    // channelIndex 2 in bytes 6-9 and onOff 1 in bytes 10-13, filling all 14 bytes.
    const CommandRow* row = &commandRows[id];
    PutUint16(bytes + 0, row->kind);
    PutUint32(bytes + 2, row->value);
    PutUint32(bytes + 6, row->channelIndex);
    PutUint32(bytes + 10, row->onOff);
}

const char* CommandPhrase(VoiceCommandId id)
{
    // Same bound as EncodeCommand, so an id that is sent as a rejection is named "nothing found"
    // here.
    if (id >= VoiceCommandCount)
        return noCommandPhrase;
    return commandRows[id].phrase;
}
