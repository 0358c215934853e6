// The launcher as a whole process: what reaches the core library's entry, the order of COM,
// load, call and unload, and where the library is looked for. The sample library and the
// fixtures note what happens in one log file; the recording launcher adds its COM calls to it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Fixture(const char* folder) { return std::string(FIXTURES_DIR) + "/" + folder; }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LauncherRun {
    std::string program;
    std::vector<std::string> args;
    std::string workingFolder;  // empty: a fresh temporary folder
    const char* libraryPath;    // LD_LIBRARY_PATH, null: unset
    bool comFails;              // the recording COM run-time refuses to initialise
};

class LauncherProcess : public ::testing::Test {
protected:
    std::string scratch;
    std::string log;

    void SetUp() override
    {
        char folder[] = "/tmp/launcher-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        scratch = folder;
        log = scratch + "/log";
    }
    void TearDown() override
    {
        unlink(log.c_str());
        rmdir(scratch.c_str());
    }

    // The launcher's exit status (-1 when it did not exit normally) and the log it left.
    int Run(const LauncherRun& run, std::string* logText)
    {
        pid_t child = fork();
        if (child == 0) {
            const std::string& cwd = run.workingFolder.empty() ? scratch : run.workingFolder;
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            setenv("QUORINDEL_SAMPLE_LOG", log.c_str(), 1);
            setenv("COM_RECORDER_LOG", log.c_str(), 1);
            setenv("LC_ALL", "C.UTF-8", 1);  // arguments are decoded in the user's character set
            if (run.libraryPath != nullptr)
                setenv("LD_LIBRARY_PATH", run.libraryPath, 1);
            else
                unsetenv("LD_LIBRARY_PATH");
            if (run.comFails)
                setenv("COM_RECORDER_FAIL", "1", 1);
            // Nothing is to be written anywhere: catch stray output in the log too.
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(run.program.c_str()));
            for (const std::string& arg : run.args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(run.program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return -1;
        *logText = ReadFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

const char* const kComInit = "CoInitializeEx reserved=null model=0\n";

TEST_F(LauncherProcess, CommandLineReachesTheEntryUnchanged)
{
    struct Case {
        std::vector<std::string> args;
        std::string commandLine;
    } cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"enu"}, "enu"},
        {{"-x", "two  spaces  inside", "end"}, "-x two  spaces  inside end"},
        {{"a", "", "b"}, "a  b"},
        {{" lead", "trail "}, " lead trail "},
        {{"grüße", "日本"}, "grüße 日本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command line [" + c.commandLine + "]");
        unlink(log.c_str());
        std::string logText;
        EXPECT_EQ(Run({LAUNCHER_EXE, c.args, "", nullptr, false}, &logText), 0);
        // Loaded, called once with COM initialised on its thread, unloaded before COM goes.
        EXPECT_EQ(logText, "load\ncall com=1 [" + c.commandLine + "]\nreturn\nunload com=1\n");
    }
}

TEST_F(LauncherProcess, OrderOfComLoadCallUnload)
{
    struct Case {
        const char* folder;
        bool comFails;
        std::string expected;
    } cases[] = {
        {"recorder", false, std::string(kComInit) + "load\ncall com=1 [enu x]\nreturn\nunload com=1\nCoUninitialize\n"},
        // A failed COM initialisation changes nothing, not even the uninitialisation at the end.
        {"recorder", true, std::string(kComInit) + "load\ncall com=0 [enu x]\nreturn\nunload com=0\nCoUninitialize\n"},
        // Without the entry: loaded and unloaded, nothing called.
        {"recorder_no_entry", false, std::string(kComInit) + "load\nunload\nCoUninitialize\n"},
        // Without a library: nothing loaded, COM still uninitialised.
        {"recorder_alone", false, std::string(kComInit) + "CoUninitialize\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.comFails ? " with COM failing" : ""));
        unlink(log.c_str());
        std::string logText;
        EXPECT_EQ(Run({Fixture(c.folder) + "/quorindelLauncher", {"enu", "x"}, "", nullptr, c.comFails}, &logText), 0);
        EXPECT_EQ(logText, c.expected);
    }
}

// The own folder first, then the system loader's folders; never the working folder, also when
// LD_LIBRARY_PATH has an empty or relative entry that would make the loader look there; and
// not past a file of the library's name in the own folder.
TEST_F(LauncherProcess, WhereTheLibraryIsLookedFor)
{
    const std::string libraryOnly = Fixture("library_only");
    const std::string sampleLog = "load\ncall com=1 [q]\nreturn\nunload com=1\n";
    struct Case {
        const char* launcherFolder;
        std::string workingFolder;
        const char* libraryPath;
        std::string expected;
    } cases[] = {
        {"alone", libraryOnly, nullptr, ""},
        {"alone", libraryOnly, ":", ""},
        {"alone", libraryOnly, ".", ""},
        {"alone", libraryOnly, "/nonexistent:", ""},
        {"alone", "", libraryOnly.c_str(), sampleLog},
        {"alone", libraryOnly, "$ORIGIN/../library_only", sampleLog},
        // A file of that name in the own folder that fails to load ends the search.
        {"junk_beside", "", libraryOnly.c_str(), ""},
        {"recorder_no_entry", "", libraryOnly.c_str(), std::string(kComInit) + "load\nunload\nCoUninitialize\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.launcherFolder) + " in " + c.workingFolder + " with " +
                     (c.libraryPath ? c.libraryPath : "(unset)"));
        unlink(log.c_str());
        std::string logText;
        EXPECT_EQ(Run({Fixture(c.launcherFolder) + "/quorindelLauncher", {"q"}, c.workingFolder, c.libraryPath, false},
                      &logText), 0);
        EXPECT_EQ(logText, c.expected);
    }
}

// The exit code is 0 whatever the entry returned.
TEST_F(LauncherProcess, ExitCodeIsZeroWhateverTheEntryReturns)
{
    for (const char* result : {"7", "-1", "1"}) {
        SCOPED_TRACE(std::string("the entry returns ") + result);
        unlink(log.c_str());
        std::string logText;
        EXPECT_EQ(Run({Fixture("returning") + "/quorindelLauncher", {result}, "", nullptr, false}, &logText), 0);
        EXPECT_EQ(logText, std::string("call returns ") + result + "\n");
    }
}

// The launcher shows a loaded library nothing of its own but the COM count: a library's calls of
// its own functions reach those, whatever names the launcher's stand-ins have.
TEST_F(LauncherProcess, CoreLibraryCallsItsOwnFunctions)
{
    std::string logText;
    EXPECT_EQ(Run({Fixture("own_names") + "/quorindelLauncher", {}, "", nullptr, false}, &logText), 0);
    EXPECT_EQ(logText,
              "CoInitializeEx own\nCoUninitialize own\nGetCommandLineW own\n"
              "LoadLibraryW own\nGetProcAddressW own\nFreeLibrary own\n");
}

}  // namespace
