// Program entry of the launcher quorindelLauncher, which starts the instrument's main
// application through the core library quorindelCore.
#ifndef LAUNCHER_H
#define LAUNCHER_H

#include "ce_system.h"

int LauncherMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

#endif
