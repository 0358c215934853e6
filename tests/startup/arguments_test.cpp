// The programs' arguments are UTF-8 whatever the locale: the command line stand-in decodes them
// the same way under "C" and a UTF-8 locale, the launcher hands its core the right wide text,
// and tessaline names its dump files with the prefix as it was typed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ce_system.h"
#include "startup_processes.h"

static const long kWaitMs = 60000;
static const char* const kLocales[] = {"C", "C.UTF-8"};

// Each argument in a heap block of exactly its size, so that a read past it shows in the
// sanitizer build.
static void SetArgs(const std::vector<std::string>& args)
{
    std::vector<char*> argv = {strdup("tessaline")};
    for (const std::string& a : args)
        argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    ce_SetProcessArgs((int)argv.size() - 1, argv.data());
    for (char* a : argv)
        free(a);
}

TEST(Arguments, DecodedAsUtf8WhateverTheLocale)
{
    struct Case {
        std::string arg;
        std::wstring expected;
    };
    const Case cases[] = {
        {"gr\xc3\xb6\xc3\x9f" "e", L"gr\x00f6\x00df" L"e"},
        {"\xe2\x82\xac\xf0\x9f\x8e\xb5", L"\x20ac\x0001f3b5"},         // 3 and 4 bytes
        {"\xf4\x8f\xbf\xbf", L"\x0010ffff"},                            // the last character
        // Bytes that start no character stand for the character of their own value.
        {"gr\xf6\xdf" "e", L"gr\x00f6\x00df" L"e"},                     // Latin-1
        {"a\xe2\x82", L"a\x00e2\x0082"},                                // cut at the end
        {"\xe2\x82z", L"\x00e2\x0082z"},                                // cut inside
        {"\x80\xbf", L"\x0080\x00bf"},                                  // continuation bytes alone
        {"\xc0\xaf\xe0\x80\xaf", L"\x00c0\x00af\x00e0\x0080\x00af"},    // overlong forms
        {"\xed\xa0\x80", L"\x00ed\x00a0\x0080"},                        // a surrogate
        {"\xf4\x90\x80\x80", L"\x00f4\x0090\x0080\x0080"},              // past U+10FFFF
        {"\xf8\x88\x80\x80\x80\xfe\xff", L"\x00f8\x0088\x0080\x0080\x0080\x00fe\x00ff"},
    };
    for (const char* locale : kLocales) {
        ASSERT_NE(setlocale(LC_CTYPE, locale), nullptr) << locale;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.arg);
            SetArgs({"enu", c.arg});
            ASSERT_NE(GetCommandLineW(), nullptr);
            EXPECT_EQ(std::wstring(GetCommandLineW()), L"enu " + c.expected);
        }
    }
    setlocale(LC_CTYPE, "C");
    ce_SetProcessArgs(0, nullptr);
}

// The sample core library beside the launcher writes the text it was handed as UTF-8.
TEST(Arguments, LauncherHandsTheCoreTheSameTextUnderEitherLocale)
{
    struct Case {
        std::vector<std::string> args;
        std::string handed;     // the wide text the core got, as UTF-8
    };
    const Case cases[] = {
        {{"enu", "gr\xc3\xb6\xc3\x9f" "e"}, "enu gr\xc3\xb6\xc3\x9f" "e"},
        {{"\xe6\x97\xa5\xe6\x9c\xac", "\xe2\x82\xac"}, "\xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac"},
        {{"gr\xf6\xdf" "e", "\xe2\x82"}, "gr\xc3\xb6\xc3\x9f" "e \xc3\xa2\xc2\x82"},
    };
    std::string dir = MakeScratch();
    ASSERT_FALSE(dir.empty());
    std::vector<Child> runs;
    for (const char* locale : kLocales) {
        for (const Case& c : cases) {
            Child run;
            std::string tag = dir + "/launch" + std::to_string(runs.size());
            run.argv = {STARTUP_LAUNCHER};
            run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
            run.env = {std::string("LC_ALL=") + locale, "QUORINDEL_SAMPLE_LOG=" + tag + ".log"};
            run.out = tag + ".out";
            run.err = tag + ".err";
            runs.push_back(run);
        }
    }
    for (Child& run : runs)
        StartChild(&run);
    size_t i = 0;
    for (const char* locale : kLocales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.handed);
            Child& run = runs[i++];
            WaitChild(&run, kWaitMs);
            EXPECT_EQ(run.exitCode, 0);
            std::string log = ReadWhole(run.err.substr(0, run.err.size() - 4) + ".log");
            EXPECT_NE(log.find("[" + c.handed + "]\n"), std::string::npos) << log;
            EXPECT_EQ(ReadWhole(run.err), "");
        }
    }
    RemoveScratch(dir);
}

static bool HoldsAFile(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return false;
    bool found = false;
    for (struct dirent* e; !found && (e = readdir(d)) != nullptr;)
        found = strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    closedir(d);
    return found;
}

// The prefix is cut at 20 bytes; a character that would cross the edge is left out whole.
TEST(Arguments, DumpFilesNamedAsTypedUnderEitherLocale)
{
    struct Case {
        std::string prefix;     // as typed
        std::string printed;    // the prefix as the command line is printed
        std::string file;       // the first dump file
    };
    const std::string grosse = "gr\xc3\xb6\xc3\x9f" "e";
    const Case cases[] = {
        {grosse, grosse, grosse + "_1.pcm"},
        {"gr\xf6\xdf" "e", grosse, grosse + "_1.pcm"},     // typed in Latin-1
        {"aaaaaaaaaaaaaaaaaa\xc3\xb6z", "aaaaaaaaaaaaaaaaaa\xc3\xb6z", "aaaaaaaaaaaaaaaaaa\xc3\xb6_1.pcm"},
        {"aaaaaaaaaaaaaaaaaaa\xc3\xb6z", "aaaaaaaaaaaaaaaaaaa\xc3\xb6z", "aaaaaaaaaaaaaaaaaaa_1.pcm"},
    };
    const size_t nbrCases = sizeof cases / sizeof cases[0];
    std::string dir = MakeScratch();
    ASSERT_FALSE(dir.empty());
    std::string raw = dir + "/silence.raw";
    ASSERT_TRUE(WriteWhole(raw, std::string(22050 * 2 * 2, '\0')));
    std::string alsaConfig = FileSourceConfig(dir, raw);

    // Run i: locale i / nbrCases, case i % nbrCases, all at once.
    std::vector<Child> runs(2 * nbrCases);
    std::vector<std::string> prefixes(runs.size());
    for (size_t i = 0; i < runs.size(); i++) {
        std::string tag = "dump" + std::to_string(i);
        Child& run = runs[i];
        run.cwd = dir + "/" + tag;
        ASSERT_EQ(mkdir(run.cwd.c_str(), 0755), 0);
        run.argv = {STARTUP_TESSALINE, "enu", cases[i % nbrCases].prefix};
        prefixes[i] = StartupQueuePrefix(tag);
        run.env = TessalineEnv(prefixes[i], STARTUP_SOURCE_DIR "/instrument", alsaConfig);
        run.env.push_back(std::string("LC_ALL=") + kLocales[i / nbrCases]);
        run.out = dir + "/" + tag + ".out";
        run.err = dir + "/" + tag + ".err";
        StartChild(&run);
    }
    // Each is stopped once its first dump file is there, whatever its name, or after the wait.
    for (size_t i = 0; i < runs.size(); i++) {
        long until = NowMs() + kWaitMs;
        while (!HoldsAFile(runs[i].cwd) && NowMs() < until)
            usleep(50000);
        PostStop(prefixes[i], 1000);
    }
    for (size_t i = 0; i < runs.size(); i++) {
        const Case& c = cases[i % nbrCases];
        SCOPED_TRACE(std::string(kLocales[i / nbrCases]) + ": " + c.prefix);
        WaitChild(&runs[i], kWaitMs);
        RemoveStartupQueues(prefixes[i]);
        EXPECT_EQ(runs[i].exitCode, 0);
        EXPECT_TRUE(Exists(runs[i].cwd + "/" + c.file));
        EXPECT_EQ(ReadWhole(runs[i].err), "");
        EXPECT_EQ(ReadWhole(runs[i].out), "Our command line is: enu " + c.printed + "\n");
    }
    RemoveScratch(dir);
}
