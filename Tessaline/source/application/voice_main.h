// Program entry of the recognizer tessaline.
#ifndef VOICE_MAIN_H
#define VOICE_MAIN_H

#include "ce_system.h"

int VoiceMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

#endif
