// A package in a folder whose name the system's ANSI code page cannot hold: a user name such as
// Zoë on a Japanese system, a Japanese folder on an English one. The launcher must find its own
// setup and leftover there, and say what failed in words its user can read.
#include "case_name.h"
#include "files.h"
#include "launcher_messages.h"
#include "launcher_run.h"
#include "package_folder.h"
#include "run_expectations.h"
#include "text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The candidates this system's code page cannot hold, joined by spaces, so that the case means
// the same on a Japanese, an English or any other system. Where the code page holds them all
// (a system set to UTF-8), all of them.
std::wstring FolderNameOutsideTheCodePage()
{
    const std::wstring candidates[] = {L"한국어", L"Zoë", L"日本語 パッケージ", L"📦"};
    std::wstring outside, all;
    for (const std::wstring& candidate : candidates) {
        all += (all.empty() ? L"" : L" ") + candidate;
        if (!AnsiCodePageHolds(candidate))
            outside += (outside.empty() ? L"" : L" ") + candidate;
    }
    const std::wstring name = outside.empty() ? all : outside;
    testing::Test::RecordProperty("ansi_code_page", std::to_string(GetACP()));
    testing::Test::RecordProperty("folder_name", Utf8(name));
    return name;
}

TEST(AnyFolder, StartsTheSetupThereAndRemovesTheLeftover)
{
    PackageFolder package(CaseName(), FolderNameOutsideTheCodePage());
    package.AddSetup({3000});  // the installer's window ends the wait at the first lookup
    WriteFileBytes(package.Leftover(), "leftover");

    ExpectOwnSetupStartedSilently(package, RunLauncher(package));
    EXPECT_FALSE(PathExists(package.Leftover()));
}

TEST(AnyFolder, ReportsAMissingSetupInJapaneseWithItsExactPath)
{
    PackageFolder package(CaseName(), FolderNameOutsideTheCodePage());
    WriteFileBytes(package.Leftover(), "leftover");

    const LauncherRun run = RunLauncher(package);

    ExpectErrorBox(run, StartFailedText + package.QuotedSetup());
    EXPECT_TRUE(PathExists(package.Leftover()));
}

}  // namespace
