// The CE system stand-in: the command line from the arguments, instrument paths under the
// root, folders with their attributes kept observable, the per-thread last error.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <string>
#include <thread>
#include <vector>

#include "ce_system.h"
#include "test_support.h"

// Puts "tessaline" in front as the program name, the way main receives its arguments, and ends
// argv with a null entry. The pointers point into the local copy args, so they are valid only
// during the ce_SetProcessArgs call.
static void SetArgs(std::vector<std::string> args)
{
    args.insert(args.begin(), "tessaline");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    ce_SetProcessArgs((int)args.size(), argv.data());
}

TEST(CeSystem, CommandLineJoinsTheArgumentsBySingleSpaces)
{
    struct Case {
        std::vector<std::string> args;
        const wchar_t* expected;    // null: no command line at all
    };
    // Only the arguments after the program name are joined, by one space each, with no quoting or
    // trimming. For example {"enu", "", "a b"} gives "enu", a space, nothing, a space and "a b",
    // so two spaces. No arguments at all gives null, while one empty argument gives an empty
    // string.
    const Case cases[] = {
        {{}, nullptr},
        {{""}, L""},
        {{"ged"}, L"ged"},
        {{"enu", "xyz"}, L"enu xyz"},
        {{"enu", "", "a b"}, L"enu  a b"},
        {{"enu\tabc  "}, L"enu\tabc  "},
        {{"ab\xff"}, L"ab\xff"},            // no character in this set: kept as its own value
    };
    for (const Case& c : cases) {
        SetArgs(c.args);
        if (c.expected == nullptr) {
            EXPECT_EQ(GetCommandLineW(), nullptr);
        } else {
            EXPECT_STREQ(GetCommandLineW(), c.expected);
        }
    }

    // Under a UTF-8 locale the argument bytes are decoded by the locale, so the five bytes of the
    // second argument become the two wide characters expected. Afterwards the locale goes back to
    // "C", and argc 0 with a null argv clears the command line again.
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    SetArgs({"enu", "\xe6\x97\xa5\xc3\xa9"});
    EXPECT_STREQ(GetCommandLineW(), L"enu \x65e5\xe9");
    setlocale(LC_CTYPE, "C");
    ce_SetProcessArgs(0, nullptr);
    EXPECT_EQ(GetCommandLineW(), nullptr);
}

TEST(CeSystem, InstrumentPathsMapUnderTheRoot)
{
    // The root ends in a slash and the path begins with a backslash, yet the result has one slash
    // between them; backslashes become slashes. A path without a leading backslash stays as it is.
    // Climbing above the root with "..", a 20-byte buffer that is too small and a null path each
    // return 1.
    setenv("INSTRUMENT_ROOT", "/x/root/", 1);
    char out[64];
    ASSERT_EQ(ce_MapPath("\\Tamrose Flash\\voice\\results.bin", out, sizeof out), 0);
    EXPECT_STREQ(out, "/x/root/Tamrose Flash/voice/results.bin");
    ASSERT_EQ(ce_MapPath("dump_1.pcm", out, sizeof out), 0);
    EXPECT_STREQ(out, "dump_1.pcm");
    EXPECT_EQ(ce_MapPath("\\System\\..\\..\\etc\\passwd", out, sizeof out), 1);
    EXPECT_EQ(ce_MapPath("\\System\\Context\\ContextENU.fcf", out, 20), 1);
    EXPECT_EQ(ce_MapPath(nullptr, out, sizeof out), 1);

    // With INSTRUMENT_ROOT unset, DEFAULT_INSTRUMENT_ROOT is used; the 4096-byte buffer keeps
    // length from being what fails.
    unsetenv("INSTRUMENT_ROOT");
    char shipped[4096];
    ASSERT_EQ(ce_MapPath("\\System", shipped, sizeof shipped), 0);
    EXPECT_EQ(std::string(shipped), std::string(DEFAULT_INSTRUMENT_ROOT) + "/System");
}

TEST(CeSystem, FolderAndAttributesUnderTheRoot)
{
    // A fresh temporary folder, so that none of the folders the test makes exist beforehand.
    std::string root = MakeTempDir();
    setenv("INSTRUMENT_ROOT", root.c_str(), 1);
    // The folders between the root and the new one appear with it.
    ASSERT_TRUE(CreateDirectoryW(L"\\Tamrose Flash\\voice", nullptr));
    EXPECT_FALSE(CreateDirectoryW(L"\\Tamrose Flash\\voice", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // The attribute is kept as the decimal text "2" in the user.ce.attributes extended attribute
    // of the real folder. The read leaves one byte spare so that stored stays zero-terminated. A
    // missing path gives 0xFFFFFFFF.
    ASSERT_TRUE(SetFileAttributesW(L"\\Tamrose Flash\\voice", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(L"\\Tamrose Flash\\voice"), 2u);
    char stored[16] = {0};
    ASSERT_GT(getxattr((root + "/Tamrose Flash/voice").c_str(), "user.ce.attributes", stored, sizeof stored - 1), 0);
    EXPECT_STREQ(stored, "2");
    EXPECT_EQ(GetFileAttributesW(L"\\Tamrose Flash\\missing"), 0xFFFFFFFFu);

    // Opening a new file with "ab" creates it, still empty.
    FILE* file = ce_fopen("\\Tamrose Flash\\voice\\results.bin", "ab");
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_EQ(FileSize(root + "/Tamrose Flash/voice/results.bin"), 0);

    // No flash drive: a root that is missing, or that is no folder.
    const std::string missingRoots[] = {root + "/absent", root + "/Tamrose Flash/voice/results.bin"};
    // A missing root and a root that is a regular file both make every call fail; the FileSize
    // check after the loop shows that nothing was created at the absent root.
    for (const std::string& missing : missingRoots) {
        setenv("INSTRUMENT_ROOT", missing.c_str(), 1);
        EXPECT_FALSE(CreateDirectoryW(L"\\Tamrose Flash\\voice", nullptr)) << missing;
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
        EXPECT_FALSE(SetFileAttributesW(L"\\Tamrose Flash\\voice", FILE_ATTRIBUTE_HIDDEN)) << missing;
        EXPECT_EQ(ce_fopen("\\Tamrose Flash\\voice\\results.bin", "ab"), nullptr) << missing;
    }
    EXPECT_EQ(FileSize(root + "/absent"), -1);
    unsetenv("INSTRUMENT_ROOT");
    RemoveTree(root);
}

// The new thread starts with ERROR_SUCCESS, and its own SetLastError leaves the main thread's
// value unchanged.
TEST(CeSystem, LastErrorBelongsToEachThread)
{
    SetLastError(ERROR_PATH_NOT_FOUND);
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
