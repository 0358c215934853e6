// Program entry of the recognizer: reads the command line (language code, audio-dump prefix),
// prepares the statistics folder and file on the flash drive, opens the queues, makes the one
// recognition run and returns the exit code.
#include "voice_main.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include "app_queues.h"
#include "audio_loop.h"
#include "debug_print.h"
#include "languages.h"
#include "recognition_run.h"
#include "results.h"

#define LANGUAGE_CODE_LENGTH 3
#define REST_BUFFER_LENGTH 32
#define DUMP_PREFIX_BYTES (DUMP_PREFIX_SIZE - 1)
#define START_PAUSE_MS 1000
#define RESULTS_FILE_LIMIT 100000L

static const wchar_t statisticsFolder[] = L"\\Tamrose Flash\\voice";

// Takes the language code and, from a longer command line, the audio-dump prefix.
static void ReadCommandLine(LPCWSTR commandLine, char* languageCode)
{
    size_t length = commandLine != NULL ? wcslen(commandLine) : 0;
    if (length < LANGUAGE_CODE_LENGTH) {
        strcpy(languageCode, "enu");
        listeningState.dumpEnabled = 0;
        return;
    }

    // "123" stays wherever the conversion writes nothing; the fourth byte stays the terminator.
    wchar_t codeBuffer[LANGUAGE_CODE_LENGTH + 1];
    strcpy(languageCode, "123");
    wcsncpy(codeBuffer, commandLine, LANGUAGE_CODE_LENGTH);
    codeBuffer[LANGUAGE_CODE_LENGTH] = L'\0';
    wcstombs(languageCode, codeBuffer, LANGUAGE_CODE_LENGTH);
    listeningState.dumpEnabled = 0;

    if (length > LANGUAGE_CODE_LENGTH) {
        LPCWSTR rest = commandLine + LANGUAGE_CODE_LENGTH;
        while (*rest != L'\0' && iswspace((wint_t)*rest))
            rest++;
        wchar_t restBuffer[REST_BUFFER_LENGTH];
        wcsncpy(restBuffer, rest, REST_BUFFER_LENGTH - 1);
        restBuffer[REST_BUFFER_LENGTH - 1] = L'\0';
        listeningState.dumpEnabled = 1;
        // Zeroed first: a conversion that stops early (a character without an 8-bit form)
        // still leaves a terminated prefix.
        memset(audioDump.dumpPrefix, 0, DUMP_PREFIX_SIZE);
        wcstombs(audioDump.dumpPrefix, restBuffer, DUMP_PREFIX_BYTES);
        audioDump.dumpPrefix[DUMP_PREFIX_BYTES] = '\0';
    }
}

// Creates the statistics file when missing and empties it when it has grown past the limit.
static void CapResultsFile(void)
{
    resultsFile = ce_fopen(RESULTS_FILE_PATH, "ab");
    if (resultsFile == NULL)
        return;
    fseek(resultsFile, 0, SEEK_END);
    long size = ftell(resultsFile);
    fclose(resultsFile);
    resultsFile = NULL;
    if (size > RESULTS_FILE_LIMIT) {
        resultsFile = ce_fopen(RESULTS_FILE_PATH, "wb");
        if (resultsFile != NULL) {
            fclose(resultsFile);
            resultsFile = NULL;
        }
    }
}

int VoiceMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLineArgument, int showCommand)
{
    (void)instance;
    (void)previousInstance;
    (void)commandLineArgument;
    (void)showCommand;

    LPCWSTR commandLine = GetCommandLineW();
    wprintf(L"Our command line is: %ls\n", commandLine != NULL ? commandLine : L"NONE");
    fflush(stdout);

    char languageCode[LANGUAGE_CODE_LENGTH + 1];
    ReadCommandLine(commandLine, languageCode);

    Sleep(START_PAUSE_MS);

    // Both fail quietly when the flash drive is absent.
    CreateDirectoryW(statisticsFolder, NULL);
    SetFileAttributesW(statisticsFolder, FILE_ATTRIBUTE_HIDDEN);
    CapResultsFile();

    const char* contextPath = ContextPathFor(languageCode);
    const char* modelPath = ModelPathFor(languageCode);
    listeningState.languageIndex = (uint16_t)LanguageIndexFor(languageCode);

    DebugPrint("\n------------- ENTERING Entering Scope Command Test for %s \n", languageCode);
    DebugPrint("Using acoustic model: %s\n", modelPath);
    DebugPrint("Using recognition context: %s\n", contextPath);

    if (OpenAppQueues() != 0)
        DebugPrint("Failed to open app communication.\n");

    int runResult = RunRecognition(modelPath, contextPath);

    if (CloseAppQueues() != 0)
        DebugPrint("Failed to close app communication.\n");

    return runResult == 0 ? 0 : 1;
}
