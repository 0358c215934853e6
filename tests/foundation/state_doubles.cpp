// The recognizer's process-wide state, defined here for the whole-process probe while it is
// linked without result handling and audio loop (and so without a speech kit).
#include <stdio.h>

#include "audio_loop.h"
#include "results.h"

ListeningState listeningState = {0, 0, 0, 0, 0, 0};
FILE* resultsFile = NULL;
AudioDump audioDump = {"", 1, NULL, NULL, NULL, NULL};
