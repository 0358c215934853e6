// A start of tessaline that fails ends with 1 and the debug output (standard error) says which
// part failed and why, in one line per part; a start that works says no more than it ever did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup_processes.h"

static const long kWaitMs = 60000;
static const char kModel[] = "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat";
static const char kModelFile[] = "/System/models/acmod4_2500_enu_gen_car_f16_v2_0_0.dat";
static const char kContextFile[] = "/System/Context/ContextENU.fcf";

// The shipped instrument files, copied so that one of them can be spoiled.
static std::string CopyInstrument(const std::string& root)
{
    std::string command = "mkdir -p '" + root + "' && cp -r '" STARTUP_SOURCE_DIR "/instrument/System' '" + root + "/'";
    return system(command.c_str()) == 0 ? root : "";
}

// Replaces the first from in a file by to.
static bool Spoil(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadWhole(path);
    size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return WriteWhole(path, text);
}

static std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(Startup, FailedStartSaysWhichPartFailed)
{
    std::string dir = MakeScratch();
    ASSERT_FALSE(dir.empty());
    std::string shipped = STARTUP_SOURCE_DIR "/instrument";
    std::string raw = dir + "/silence.raw";
    ASSERT_TRUE(WriteWhole(raw, std::string(22050 * 2 * 2, '\0')));
    std::string fileSource = FileSourceConfig(dir, raw);
    std::string noPcm = dir + "/asound-none.conf";
    ASSERT_TRUE(WriteWhole(noPcm, "# no PCM at all\n"));

    std::string unknownWord = CopyInstrument(dir + "/unknown-word");
    std::string textAfterEnd = CopyInstrument(dir + "/text-after-end");
    ASSERT_TRUE(Spoil(unknownWord + kContextFile, "zoom in\n", "zoom qzxv\n"));
    ASSERT_TRUE(Spoil(textAfterEnd + kContextFile, "\nend\n", "\nend\nphrase 40 40 one more\n"));
    int endLine = (int)Lines(ReadWhole(textAfterEnd + kContextFile)).size();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string root;
        std::string alsaConfig;
        // The whole standard error; a line ending in '*' only has to begin with what precedes it.
        std::vector<std::string> said;
    };
    const std::string absent = dir + "/absent";
    const Case cases[] = {
        {"no audio input", {"enu"}, shipped, noPcm,
         {"audio input: no capture device opens: plughw:1: No such file or directory (ALSA: *"}},
        {"no instrument root", {"enu"}, absent, fileSource,
         {"file system: instrument root " + absent + " (INSTRUMENT_ROOT) is missing: No such file or directory",
          std::string("speech kit: cannot open ") + kModel + " (" + absent + kModelFile +
              "): No such file or directory"}},
        {"context word in no dictionary", {"enu"}, unknownWord, fileSource,
         {"speech kit: " + unknownWord + kContextFile +
          ": context refused: \"qzxv\" is in neither the dictionary nor the context's pronunciations"}},
        {"context text after its end", {"enu"}, textAfterEnd, fileSource,
         {"speech kit: " + textAfterEnd + kContextFile + ": context file refused: line " + std::to_string(endLine) +
          ": text after \"end\""}},
        {"language without files", {"frf"}, shipped, fileSource,
         {"speech kit: cannot open \\System\\models\\acmod4_2500_frf_gen_car_f16_v1_0_0.dat (" + shipped +
          "/System/models/acmod4_2500_frf_gen_car_f16_v1_0_0.dat): No such file or directory"}},
        // Device 1 fails and the default input works: a normal start, which says nothing.
        {"working start", {"enu"}, shipped, fileSource, {}},
    };

    std::vector<Child> runs;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case& c = cases[i];
        Child run;
        run.argv = {STARTUP_TESSALINE};
        run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
        run.env = TessalineEnv(StartupQueuePrefix("start" + std::to_string(i)), c.root, c.alsaConfig);
        run.cwd = dir;
        run.out = dir + "/run" + std::to_string(i) + ".out";
        run.err = dir + "/run" + std::to_string(i) + ".err";
        runs.push_back(run);
    }
    for (Child& run : runs)
        StartChild(&run);
    // The working start needs a stop; one posted early waits in the queue for the first poll.
    size_t working = runs.size() - 1;
    EXPECT_TRUE(PostStop(StartupQueuePrefix("start" + std::to_string(working)), kWaitMs));
    for (Child& run : runs)
        WaitChild(&run, kWaitMs);

    for (size_t i = 0; i < runs.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        RemoveStartupQueues(StartupQueuePrefix("start" + std::to_string(i)));
        std::string err = ReadWhole(runs[i].err);
        EXPECT_EQ(runs[i].exitCode, c.said.empty() ? 0 : 1) << err;
        EXPECT_EQ(ReadWhole(runs[i].out), "Our command line is: " + c.args[0] + "\n");
        std::vector<std::string> lines = Lines(err);
        EXPECT_EQ(lines.size(), c.said.size()) << err;
        if (lines.size() != c.said.size())
            continue;
        for (size_t l = 0; l < lines.size(); l++) {
            const std::string& want = c.said[l];
            if (!want.empty() && want.back() == '*') {
                EXPECT_EQ(lines[l].substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << err;
            } else {
                EXPECT_EQ(lines[l], want);
            }
        }
    }
    // Both devices are named, each with ALSA's own reason.
    std::string audio = ReadWhole(runs[0].err);
    EXPECT_NE(audio.find("; default: No such file or directory (ALSA: "), std::string::npos) << audio;
    RemoveScratch(dir);
}
