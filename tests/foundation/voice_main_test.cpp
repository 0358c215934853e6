// The recognizer program as a whole process (platform main, VoiceMain, the real queues and
// files, a recognition run that only reports): the command line, the statistics file at start,
// the exit code. Every probe sleeps its 1000 ms, so each test starts all of its probes at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

static const char kEnuModel[] = "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat";

struct ProbeRun {
    std::vector<std::string> args;
    std::vector<std::string> env;       // on top of the probe's own queue prefix and report
    // Filled when it has run:
    int exitCode = -1;
    std::string out;
    std::map<std::string, std::string> report;
    struct timespec started = {0, 0};   // wall clock just before the probe was started
};

// Starts every probe, then waits for all of them.
static void RunProbes(std::vector<ProbeRun>& runs, const std::string& dir, const std::string& testName)
{
    std::vector<pid_t> pids;
    for (size_t i = 0; i < runs.size(); i++) {
        std::string tag = dir + "/probe" + std::to_string(i);
        std::vector<std::string> env = {"MSGQ_PREFIX=" + UniquePrefix(testName + std::to_string(i)),
                                        "PROBE_REPORT=" + tag + ".report", "LC_ALL=C.UTF-8"};
        env.insert(env.end(), runs[i].env.begin(), runs[i].env.end());
        std::vector<std::string> argv = {PROBE_PATH};
        argv.insert(argv.end(), runs[i].args.begin(), runs[i].args.end());
        clock_gettime(CLOCK_REALTIME, &runs[i].started);
        pids.push_back(Spawn(argv, env, tag + ".out", tag + ".err"));
    }
    for (size_t i = 0; i < runs.size(); i++) {
        std::string tag = dir + "/probe" + std::to_string(i);
        runs[i].exitCode = WaitExit(pids[i]);
        runs[i].out = ReadText(tag + ".out");
        std::istringstream report(ReadText(tag + ".report"));
        for (std::string line; std::getline(report, line);)
            runs[i].report[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        RemoveQueues(UniquePrefix(testName + std::to_string(i)));
    }
}

// Milliseconds from the probe's start to when the file or folder was made (its birth time where
// the file system keeps one, else its last change), -1 when it cannot be read.
static long MadeAfterStartMs(const ProbeRun& run, const std::string& path)
{
    struct statx made;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &made) != 0)
        return -1;
    struct statx_timestamp at = (made.stx_mask & STATX_BTIME) ? made.stx_btime : made.stx_mtime;
    return (long)(at.tv_sec - run.started.tv_sec) * 1000L + ((long)at.tv_nsec - run.started.tv_nsec) / 1000000L;
}

// The 21-byte dump prefix as the probe reports it: the text, then zeros.
static std::string PrefixImage(const std::string& text)
{
    std::string image;
    char byte[3];
    for (size_t i = 0; i < 21; i++) {
        snprintf(byte, sizeof byte, "%02x", i < text.size() ? (unsigned char)text[i] : 0);
        image += byte;
    }
    return image;
}

TEST(VoiceMain, CommandLineTable)
{
    struct Row {
        std::vector<std::string> args;
        const char* locale;
        const char* printed;        // the command line as printed; null: not compared
        const char* modelCode;      // whose acoustic model the run is handed
        int languageIndex;
        int dumpEnabled;
        std::string prefix;
    };
    const std::string euros7 = "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac";
    const std::string gedEuros = "ged" + euros7;
    const Row rows[] = {
        {{}, "C.UTF-8", "NONE", "enu", 0, 0, ""},
        {{""}, "C.UTF-8", "", "enu", 0, 0, ""},
        {{"ged"}, "C.UTF-8", "ged", "ged", 4, 0, ""},
        {{"enu   "}, "C.UTF-8", "enu   ", "enu", 0, 1, ""},
        {{"enuabc"}, "C.UTF-8", "enuabc", "enu", 0, 1, "abc"},
        {{"enu\tabc"}, "C.UTF-8", "enu\tabc", "enu", 0, 1, "abc"},
        {{"frf", "abcdefghijklmnopqrstuvwxy"}, "C.UTF-8", "frf abcdefghijklmnopqrstuvwxy", "frf", 3, 1, "abcdefghijklmnopqrst"},
        {{"spe", "12345678901234567890"}, "C.UTF-8", "spe 12345678901234567890", "spe", 14, 1, "12345678901234567890"},
        {{" enu  dump"}, "C.UTF-8", " enu  dump", "enu", 0, 1, "u  dump"},
        {{"GED"}, "C.UTF-8", "GED", "enu", 0, 0, ""},
        {{"enu", "xyz"}, "C.UTF-8", "enu xyz", "enu", 0, 1, "xyz"},
        // Characters of more than one byte: the code takes what fits in three bytes, the
        // prefix stops before a character that would pass 20 bytes, both stay terminated.
        {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "x"}, "C.UTF-8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e x", "enu", 0, 1, "x"},
        {{gedEuros}, "C.UTF-8", gedEuros.c_str(), "ged", 4, 1, euros7.substr(0, 18)},
        // Arguments are UTF-8 under any locale: the same as above under "C".
        {{"ab\xc3\xa9 x"}, "C", "ab\xc3\xa9 x", "enu", 0, 1, "x"},
        {{"\xc3\xa9\xc3 x"}, "C", nullptr, "enu", 0, 1, "x"},
    };
    std::string dir = MakeTempDir();
    std::vector<ProbeRun> runs;
    for (const Row& row : rows) {
        ProbeRun run;
        run.args = row.args;
        run.env = {std::string("LC_ALL=") + row.locale, "INSTRUMENT_ROOT=" + dir};
        runs.push_back(run);
    }
    RunProbes(runs, dir, "CommandLineTable");

    for (size_t i = 0; i < runs.size(); i++) {
        const Row& row = rows[i];
        const ProbeRun& run = runs[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(run.exitCode, 0);
        if (row.printed != nullptr) {
            EXPECT_EQ(run.out, std::string("Our command line is: ") + row.printed + "\n");
        }
        std::string code = row.modelCode;
        std::string upper = code;
        for (char& c : upper)
            c = (char)(c - 'a' + 'A');
        EXPECT_NE(run.report.at("model").find("_" + code + "_"), std::string::npos) << run.report.at("model");
        EXPECT_EQ(run.report.at("context"), "\\System\\Context\\Context" + upper + ".fcf");
        EXPECT_EQ(run.report.at("languageIndex"), std::to_string(row.languageIndex));
        EXPECT_EQ(run.report.at("dumpEnabled"), std::to_string(row.dumpEnabled));
        EXPECT_EQ(run.report.at("prefix"), PrefixImage(row.prefix));
        EXPECT_EQ(run.report.at("resultsFileOpen"), "0");
        EXPECT_EQ(run.report.at("sent"), "1") << "the queues are open during the run";
    }
    RemoveTree(dir);
}

TEST(VoiceMain, StatisticsFileAtStartAndExitCode)
{
    std::string dir = MakeTempDir();
    const std::string file = "/Tamrose Flash/voice/results.bin";
    // Five instruments: a full file kept, one byte over emptied, none yet, no flash drive (a
    // missing root, and a root that is a file).
    const std::string roots[] = {dir + "/kept", dir + "/emptied", dir + "/fresh", dir + "/absent", dir + "/plain"};
    std::filesystem::create_directories(roots[0] + "/Tamrose Flash/voice");
    std::filesystem::create_directories(roots[1] + "/Tamrose Flash/voice");
    std::filesystem::create_directories(roots[2]);
    WriteBytes(roots[0] + file, 100000);
    WriteBytes(roots[1] + file, 100001);
    WriteBytes(roots[4], 10);

    std::vector<ProbeRun> runs;
    for (const std::string& root : roots) {
        ProbeRun run;
        run.args = {"enu"};
        run.env = {"INSTRUMENT_ROOT=" + root};
        runs.push_back(run);
    }
    // The run's result decides the exit code.
    runs[3].env.push_back("PROBE_RUN_RESULT=5");
    runs[4].env.push_back("PROBE_RUN_RESULT=-1");
    RunProbes(runs, dir, "StatisticsFile");

    EXPECT_EQ(FileSize(roots[0] + file), 100000);
    EXPECT_EQ(FileSize(roots[1] + file), 0);
    EXPECT_EQ(FileSize(roots[2] + file), 0);
    char attributes[16] = {0};
    ASSERT_GT(getxattr((roots[2] + "/Tamrose Flash/voice").c_str(), "user.ce.attributes", attributes, sizeof attributes - 1), 0);
    EXPECT_STREQ(attributes, "2");
    EXPECT_EQ(FileSize(roots[3]), -1);
    EXPECT_EQ(FileSize(roots[4]), 10);
    // The flash drive is first touched after the 1000 ms pause (file times may lag the clock by
    // a tick of the kernel's coarse clock).
    EXPECT_GE(MadeAfterStartMs(runs[2], roots[2] + "/Tamrose Flash/voice"), 1000 - 20);
    EXPECT_GE(MadeAfterStartMs(runs[2], roots[2] + file), 1000 - 20);

    const int exitCodes[] = {0, 0, 0, 1, 1};
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(roots[i]);
        EXPECT_EQ(runs[i].exitCode, exitCodes[i]);
        EXPECT_EQ(runs[i].out, "Our command line is: enu\n");
        EXPECT_EQ(runs[i].report.at("model"), kEnuModel) << "the run is made with or without flash drive";
        EXPECT_EQ(runs[i].report.at("sent"), "1");
        // Neither the size test's open nor the emptying one is left open for the run.
        EXPECT_EQ(runs[i].report.at("statisticsFilesOpen"), "0");
    }
    RemoveTree(dir);
}
