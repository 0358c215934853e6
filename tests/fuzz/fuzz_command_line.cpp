// Fuzz target: the recognizer's command line, from the process arguments (real ce_cmdline.cpp)
// through VoiceMain's code, dump and prefix handling, the statistics cap and the queue start,
// with the CE system and the recognition run stood in (no sleep, no disk, no kit).
//   byte 0: bit 0 no arguments, bit 1 statistics file does not open, bit 2 emptying open fails,
//           bit 3 queue creation fails, bit 4 creation leaves a last error, bits 5-6 run
//           result (0, 1, -1, 7), bit 7 UTF-8 locale (else "C")
//   byte 1: statistics file size (0, 100000, 100001, or the byte times 400)
//   rest:   the arguments, separated by zero bytes
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <string>
#include <vector>

#include "audio_loop.h"
#include "ce_system.h"
#include "fuzz_stubs.h"
#include "results.h"
#include "voice_main.h"

struct Row {
    const char* code;
    uint16_t index;
    const char* context;
    const char* model;
};

// The instrument's language table as shipped: what the entry must hand to the run.
static const Row kRows[] = {
    {"enu", 0, "\\System\\Context\\ContextENU.fcf", "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat"},
    {"eng", 1, "\\System\\Context\\ContextENG.fcf", "\\System\\models\\acmod4_2500_eng_gen_car_f16_v1_0_1.dat"},
    {"eni", 12, "\\System\\Context\\ContextENI.fcf", "\\System\\models\\acmod4_2500_eni_gen_car_f16_v1_0_0.dat"},
    {"spm", 2, "\\System\\Context\\ContextSPM.fcf", "\\System\\models\\acmod4_2500_spm_gen_car_f16_v1_0_0.dat"},
    {"spe", 14, "\\System\\Context\\ContextSPE.fcf", "\\System\\models\\acmod4_2500_spe_gen_car_f16_v1_0_1.dat"},
    {"ptb", 13, "\\System\\Context\\ContextPTB.fcf", "\\System\\models\\acmod4_2500_ptb_gen_car_f16_v1_0_0.dat"},
    {"frf", 3, "\\System\\Context\\ContextFRF.fcf", "\\System\\models\\acmod4_2500_frf_gen_car_f16_v1_0_0.dat"},
    {"ged", 4, "\\System\\Context\\ContextGED.fcf", "\\System\\models\\acmod4_2500_ged_gen_car_f16_v1_0_1.dat"},
    {"mnc", 5, "\\System\\Context\\ContextMNC.fcf", "\\System\\models\\acmod4_2700_mnc_gen_car_f16_v2_1_0.dat"},
    {"mnt", 6, "\\System\\Context\\ContextMNT.fcf", "\\System\\models\\acmod4_2700_mnt_gen_car_f16_v1_1_0.dat"},
    {"cah", 11, "\\System\\Context\\ContextCAH.fcf", "\\System\\models\\acmod4_2500_cah_gen_car_f16_v1_0_0.dat"},
    {"iti", 7, "\\System\\Context\\ContextITI.fcf", "\\System\\models\\acmod4_2500_iti_gen_car_f16_v1_0_0.dat"},
    {"jpj", 8, "\\System\\Context\\ContextJPJ.fcf", "\\System\\models\\acmod4_2500_jpj_gen_car_f16_v1_0_1.dat"},
    {"kok", 9, "\\System\\Context\\ContextKOK.fcf", "\\System\\models\\acmod4_2500_kok_gen_car_f16_v1_0_1.dat"},
    {"rur", 10, "\\System\\Context\\ContextRUR.fcf", "\\System\\models\\acmod4_2500_rur_gen_car_f16_v1_0_0.dat"},
};

static void Fail(const char* what, const std::wstring& line)
{
    fprintf(stderr, "command line fuzz: %s (command line of %zu characters:", what, line.size());
    for (wchar_t c : line) fprintf(stderr, " %x", (unsigned)c);
    fprintf(stderr, ")\n");
    abort();
}

static const Row* RowOfRun(void)
{
    for (const Row& r : kRows)
        if (strcmp(fuzzWorld.runModel, r.model) == 0) return &r;
    return NULL;
}

static const Row* RowOfCode(const char* code, int ignoreCase)
{
    for (const Row& r : kRows)
        if ((ignoreCase ? strcasecmp(code, r.code) : strcmp(code, r.code)) == 0) return &r;
    return NULL;
}

static int AllAscii(const std::wstring& text)
{
    for (wchar_t c : text)
        if ((uint32_t)c >= 0x80) return 0;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    uint8_t flags = data[0];
    setlocale(LC_CTYPE, (flags & 0x80) ? "C.UTF-8" : "C");

    // Arguments: the rest of the input cut at its zero bytes.
    std::vector<std::string> args;
    args.push_back("tessaline");
    if (!(flags & 0x01)) {
        std::string current;
        for (size_t i = 2; i < size; i++) {
            if (data[i] == 0) {
                args.push_back(current);
                current.clear();
            } else {
                current.push_back((char)data[i]);
            }
        }
        args.push_back(current);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(NULL);
    ce_SetProcessArgs((int)args.size(), argv.data());

    FuzzWorldReset();
    fuzzWorld.statsOpenFails = (flags & 0x02) != 0;
    fuzzWorld.emptyingOpenFails = (flags & 0x04) != 0;
    fuzzWorld.queueCreateFails = (flags & 0x08) != 0;
    fuzzWorld.queueLastError = (flags & 0x10) ? ERROR_ALREADY_EXISTS : 0;
    static const int kResults[4] = {0, 1, -1, 7};
    fuzzWorld.runResult = kResults[(flags >> 5) & 3];
    long sizes[3] = {0, 100000, 100001};
    fuzzWorld.statsSize = data[1] < 3 ? sizes[data[1]] : (long)data[1] * 400;
    long sizeBefore = fuzzWorld.statsSize;

    memset(&listeningState, 0, sizeof listeningState);
    memset(&audioDump, 0, sizeof audioDump);
    audioDump.dumpCounter = 1;
    // Marks the prefix buffer, so that a prefix left unterminated or untouched shows.
    memset(audioDump.dumpPrefix, 'Q', sizeof audioDump.dumpPrefix - 1);
    audioDump.dumpPrefix[sizeof audioDump.dumpPrefix - 1] = '\0';

    LPCWSTR commandLine = GetCommandLineW();
    std::wstring line = commandLine ? commandLine : L"";

    int exitCode = VoiceMain(NULL, NULL, NULL, 0);

    // The run's result decides the exit code, and only it.
    if (exitCode != (fuzzWorld.runResult == 0 ? 0 : 1)) Fail("exit code does not follow the run", line);
    if (fuzzWorld.runs != 1) Fail("not exactly one recognition run", line);
    // Nothing stays open: the statistics file and both queues are closed again.
    if (fuzzWorld.openFiles != 0) Fail("statistics file left open", line);
    if (resultsFile != NULL && fuzzWorld.statsOpens == 0) Fail("statistics handle set without an open", line);
    if (fuzzWorld.queuesOpen != 0) Fail("queue left open", line);
    if (fuzzWorld.queueCreates != 2) Fail("not two queue creations", line);
    if (fuzzWorld.foreignOpens != 0) Fail("a file other than the statistics file was opened", line);

    // The cap: emptied exactly when the file opened and held more than 100000 bytes.
    int shouldEmpty = !fuzzWorld.statsOpenFails && sizeBefore > 100000;
    if (fuzzWorld.emptyingOpens != shouldEmpty) Fail("statistics cap", line);

    // The three lookups answer for one row; the index reached the run.
    const Row* row = RowOfRun();
    if (row == NULL) Fail("model path of no language", line);
    if (strcmp(fuzzWorld.runContext, row->context) != 0) Fail("context and model of two languages", line);
    if (fuzzWorld.languageIndexAtRun != row->index) Fail("language index of another language", line);

    int longer = commandLine != NULL && line.size() > 3;
    if (fuzzWorld.dumpEnabledAtRun != (uint32_t)longer) Fail("dump flag", line);

    // The prefix buffer always holds a terminated text of at most 20 bytes.
    if (memchr(audioDump.dumpPrefix, 0, sizeof audioDump.dumpPrefix) == NULL) Fail("prefix unterminated", line);

    if (commandLine == NULL || line.size() < 3) {
        if (row->index != 0) Fail("short command line is not enu", line);
        if (strcmp(audioDump.dumpPrefix, "QQQQQQQQQQQQQQQQQQQQ") != 0) Fail("prefix touched without dump", line);
        return 0;
    }

    std::wstring code = line.substr(0, 3);
    if (AllAscii(code)) {
        char code8[4] = {(char)code[0], (char)code[1], (char)code[2], 0};
        const Row* exact = RowOfCode(code8, 0);
        const Row* folded = RowOfCode(code8, 1);
        // A listed code in lower case is its row; in another case, its row or the enu row.
        if (exact != NULL && row != exact) Fail("listed code chose another row", line);
        if (exact == NULL && row != folded && row->index != 0) Fail("unlisted code is not enu", line);
        if (memchr(code8, 0, 3) != NULL && row->index != 0) Fail("code with a zero is not enu", line);
    }

    if (!longer) {
        if (strcmp(audioDump.dumpPrefix, "QQQQQQQQQQQQQQQQQQQQ") != 0) Fail("prefix touched without dump", line);
        return 0;
    }
    size_t at = 3;
    while (at < line.size() && iswspace((wint_t)line[at])) at++;
    std::wstring rest = line.substr(at, 31);
    if (AllAscii(rest)) {
        std::string expected;
        for (wchar_t c : rest) expected.push_back((char)c);
        if (expected.size() > 20) expected.resize(20);
        if (expected != audioDump.dumpPrefix) Fail("prefix", line);
    }
    return 0;
}
