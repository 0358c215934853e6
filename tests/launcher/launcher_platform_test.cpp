// The loader and COM stand-ins in process: COM's per-thread count and results, and the loader's
// answers to good and bad modules, names and entries.
#include <gtest/gtest.h>

#include "ce_com.h"
#include "ce_loader.h"

#include <stdlib.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(ComStandIn, CountsPerThreadWithTheUsualResults)
{
    ASSERT_EQ(ce_CoInitCount(), 0u);
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    int dummy = 0;
    EXPECT_EQ(CoInitializeEx(&dummy, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(ce_CoInitCount(), 2u);

    // Another thread starts uninitialised and leaves this one alone.
    std::thread other([] {
        EXPECT_EQ(ce_CoInitCount(), 0u);
        EXPECT_EQ(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(ce_CoInitCount(), 2u);

    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // unbalanced: nothing happens
    EXPECT_EQ(ce_CoInitCount(), 0u);
    // Fully uninitialised, the thread may take the other model.
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
    EXPECT_EQ(ce_CoInitCount(), 0u);
}

class LoaderStandIn : public ::testing::Test {
protected:
    wchar_t sample[4096];
    char log[64];

    void SetUp() override
    {
        ASSERT_LT(mbstowcs(sample, SAMPLE_LIBRARY, 4096), (size_t)4096);
        snprintf(log, sizeof log, "/tmp/loader-test-%d.log", (int)getpid());
        setenv("QUORINDEL_SAMPLE_LOG", log, 1);
    }
    void TearDown() override { unlink(log); }
};

TEST_F(LoaderStandIn, LoadsByPathFindsEntriesAndCountsReferences)
{
    HMODULE first = LoadLibraryW(sample);
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryW(sample);
    EXPECT_EQ(second, first);
    EXPECT_NE(GetProcAddressW(first, L"LaunchQuorindel"), nullptr);
    EXPECT_EQ(GetProcAddressW(first, L"launchquorindel"), nullptr);
    EXPECT_EQ(GetProcAddressW(first, L""), nullptr);

    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_NE(GetProcAddressW(first, L"LaunchQuorindel"), nullptr);  // one reference left
    EXPECT_EQ(FreeLibrary(first), TRUE);
    // Gone: the module is no longer one of ours.
    EXPECT_EQ(GetProcAddressW(first, L"LaunchQuorindel"), nullptr);
    EXPECT_EQ(FreeLibrary(first), FALSE);
}

TEST_F(LoaderStandIn, BadInputFailsCleanly)
{
    const wchar_t surrogate[] = {0xD800, L'x', 0};
    const wchar_t tooBig[] = {(wchar_t)0x110000, 0};
    EXPECT_EQ(LoadLibraryW(NULL), nullptr);
    EXPECT_EQ(LoadLibraryW(L""), nullptr);
    EXPECT_EQ(LoadLibraryW(surrogate), nullptr);
    EXPECT_EQ(LoadLibraryW(tooBig), nullptr);
    EXPECT_EQ(LoadLibraryW(L"/nonexistent/quorindelCore.dll"), nullptr);
    EXPECT_EQ(LoadLibraryW(L"no-such-library-anywhere.dll"), nullptr);
    std::wstring longName(5000, L'a');
    EXPECT_EQ(LoadLibraryW(longName.c_str()), nullptr);

    // Modules that were never loaded, and ordinals in place of names.
    int notAModule = 0;
    EXPECT_EQ(FreeLibrary(NULL), FALSE);
    EXPECT_EQ(FreeLibrary(&notAModule), FALSE);
    EXPECT_EQ(GetProcAddressW(&notAModule, L"LaunchQuorindel"), nullptr);
    HMODULE module = LoadLibraryW(sample);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddressW(module, (LPCWSTR)(uintptr_t)1), nullptr);
    EXPECT_EQ(GetProcAddressW(module, NULL), nullptr);
    EXPECT_EQ(GetProcAddressW(module, surrogate), nullptr);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

}  // namespace
