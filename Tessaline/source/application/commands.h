// The recognizer's 40 commands and the 14-byte message each one sends to the oscilloscope
// application on "VOICE_MSG_Q".
#ifndef COMMANDS_H
#define COMMANDS_H

#include <stdint.h>

typedef uint16_t VoiceCommandId;
typedef uint16_t VoiceMessageKind;

enum {
    VoiceKindListening = 0,
    VoiceKindSelectChannel = 1,
    VoiceKindMoveFine = 2,
    VoiceKindMove = 3,
    VoiceKindZoom = 4,
    VoiceKindLargerSmaller = 5,
    VoiceKindTriggerLevel = 6,
    VoiceKindChannelDisplay = 7,
    VoiceKindUndo = 8,
    VoiceKindAgain = 9,
    VoiceKindRunControl = 10,
    VoiceKindAutoscale = 11,
    VoiceKindDefaultSetup = 12,
    VoiceKindClearDisplay = 13,
    VoiceKindGoToTrigger = 15,
    VoiceKindHelpClose = 16,
    VoiceKindQuickAction = 20
};

// Values of the Listening kind.
enum { VoiceListeningHello = 0, VoiceListeningGoodbye = 1, VoiceListeningRejection = 2 };

enum { VoiceCommandWake = 0, VoiceCommandGoodbye = 1, VoiceCommandCount = 40 };

#define VOICE_COMMAND_MESSAGE_SIZE 14

// Packed little-endian record: kind at byte 0, value at 2, channelIndex at 6, onOff at 10.
// Held as its bytes so that it is written and sent exactly as it stands.
typedef struct VoiceCommandMessage {
    uint8_t bytes[VOICE_COMMAND_MESSAGE_SIZE];
} VoiceCommandMessage;

void EncodeCommand(VoiceCommandId id, VoiceCommandMessage* pMessage);
const char* CommandPhrase(VoiceCommandId id);

#endif
