// The real launcher.exe, started as a user starts it from a package folder.
#include "case_name.h"
#include "files.h"
#include "launcher_messages.h"
#include "launcher_run.h"
#include "owned.h"
#include "package_folder.h"
#include "run_expectations.h"
#include "stand_in_setup_protocol.h"
#include "work_area.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(Launch, StartsTheQuotedSetupOfItsFolderAndEndsSilently)
{
    PackageFolder package(CaseName(), L"My Package");
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package));
}

TEST(Launch, IgnoresItsArguments)
{
    PackageFolder package(CaseName());
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package, L"a b \"c d\" /s"));
}

TEST(Launch, StartsItsOwnSetupFromAnotherCurrentDirectoryAndPassesThatDirectoryOn)
{
    PackageFolder package(CaseName());
    package.AddSetup();
    // A setup of the same name in the current directory must not be the one started.
    const std::wstring elsewhere = package.CaseFolder() + L"\\elsewhere";
    CreateFolderOrThrow(elsewhere);
    CopyFileOrThrow(package.In(L"SETUP.EXE"), elsewhere + L"\\SETUP.EXE");

    const LauncherRun run = RunLauncher(package, L"", elsewhere);

    EXPECT_EQ(run.exitCode, 0u);
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(setup.modulePath, package.In(L"SETUP.EXE"));
    EXPECT_EQ(setup.commandLine, package.QuotedSetup());
    EXPECT_EQ(setup.currentDirectory, elsewhere);
}

// What the setup is started with beyond its command line is the system's, not the caller's:
// the default error mode (the caller's may hide the system's error boxes, as GoogleTest's own
// does for this test program), and none of the caller's handles. Each case first starts the
// stand-in setup straight from here, a control that shows the caller's mode and handle do get
// passed on where a start does not keep them back.
TEST(Launch, StartsTheSetupInTheDefaultErrorModeWhateverTheCallers)
{
    PackageFolder package(CaseName());
    package.AddSetup();
    LaunchConditions caller;
    caller.ownErrorMode = true;
    caller.errorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    caller.environment = package.SetupEnvironment();

    RunLauncher(package.In(L"SETUP.EXE"), L"", L"", caller);
    if (ReadSetupRecord(package.SetupRecordPath()).errorMode != caller.errorMode)
        GTEST_SKIP() << "this system does not pass a caller's error mode on to the programs it starts (Wine does not): "
                     << "what the launcher hands its setup cannot be told apart here";

    const LauncherRun run = RunLauncher(package, L"", L"", caller);

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ReadSetupRecord(package.SetupRecordPath()).errorMode, 0u) << "the setup has the caller's error mode";
}

TEST(Launch, HandsTheSetupNoneOfItsHandles)
{
    PackageFolder package(CaseName());
    // A pipe whose write end the launcher inherits from here: whatever the setup writes into
    // that handle reaches the read end only where the setup holds the handle too.
    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    const OwnedHandle reader(readEnd);
    const OwnedHandle writer(writeEnd);
    SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0);
    SetupOptions probed;
    probed.probeHandle = writer.Get();
    package.AddSetup(probed);
    LaunchConditions caller;
    caller.inheritHandles = true;
    caller.environment = package.SetupEnvironment();
    const auto bytesWaiting = [&] {
        DWORD available = 0;
        PeekNamedPipe(reader.Get(), nullptr, 0, nullptr, &available, nullptr);
        return available;
    };

    RunLauncher(package.In(L"SETUP.EXE"), L"", L"", caller);
    ASSERT_EQ(bytesWaiting(), sizeof ProbeText - 1) << "the control: a program started from here does not hold its handle";
    char drained[sizeof ProbeText];
    DWORD read = 0;
    ReadFile(reader.Get(), drained, sizeof drained - 1, &read, nullptr);

    const LauncherRun run = RunLauncher(package, L"", L"", caller);

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(bytesWaiting(), 0u) << "the setup holds a handle of the launcher's caller";
}

class FailingSetup : public testing::TestWithParam<const wchar_t*> {};

// A setup that fails or crashes is followed like any other: the post-setup phase runs, and the
// launcher succeeds.
TEST_P(FailingSetup, IsNoFailureOfTheLauncher)
{
    PackageFolder package(CaseName());
    SetupOptions failing;
    failing.exitStatus = GetParam();
    package.AddSetup(failing);
    WriteFileBytes(package.Leftover(), "leftover");

    const LauncherRun run = RunLauncher(package);

    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(setup.ended, std::wstring(GetParam()) != L"crash") << "the setup did not end as asked";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    EXPECT_FALSE(PathExists(package.Leftover())) << "the post-setup phase did not run";
}

INSTANTIATE_TEST_SUITE_P(Statuses, FailingSetup, testing::Values(L"1", L"1603", L"crash"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             return "Status_" + Utf8(info.param);
                         });

TEST(Launch, ReportsAMissingSetupWithItsQuotedPathAndLeavesTheFolderAlone)
{
    PackageFolder package(CaseName(), L"no setup here");
    WriteFileBytes(package.Leftover(), "leftover");

    const LauncherRun run = RunLauncher(package);

    ExpectErrorBox(run, StartFailedText + package.QuotedSetup());
    EXPECT_TRUE(PathExists(package.Leftover()));
}

class ModulePathLength : public testing::TestWithParam<std::size_t> {};

TEST_P(ModulePathLength, DecidesWhetherTheSetupStarts)
{
    // Pad the package folder's name so that the launcher's own path has the exact length.
    const std::wstring launcherName = L"launcher.exe";
    const std::size_t fixed = PackageFolder::CaseFolderFor(CaseName()).size() + 2 + launcherName.size();
    if (fixed >= GetParam()) {
        const std::size_t room = GetParam() - 1 - (fixed - WorkBase().size());
        GTEST_SKIP() << "no room for a launcher path of " << GetParam() << " units: the folder of the case folders, "
                     << Utf8(WorkBase()) << ", is " << WorkBase().size() << " units long, and this case needs one of "
                     << room << " at most";
    }
    PackageFolder package(CaseName(), std::wstring(GetParam() - fixed, L'p'), launcherName);
    ASSERT_EQ(package.Launcher().size(), GetParam());
    package.AddSetup();

    const LauncherRun run = RunLauncher(package);

    if (GetParam() <= 250) {
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
        EXPECT_EQ(ReadSetupRecord(package.SetupRecordPath()).commandLine, package.QuotedSetup());
    } else {
        ExpectErrorBox(run, PathTooLongText);
        EXPECT_FALSE(PathExists(package.SetupRecordPath())) << "the setup was started";
    }
}

// In UTF-16 units; for this ASCII path the same as bytes.
INSTANTIATE_TEST_SUITE_P(Units, ModulePathLength, testing::Values(250, 251));

TEST(Launch, KeepsDoubleByteCharactersWholeInItsPath)
{
    // In code page 932 "ソ" (0x83 0x5C) and "表" (0x95 0x5C) end in a byte equal to '\': a
    // launcher that split its path byte by byte there would cut inside the character.
    PackageFolder package(CaseName(), L"ソフト表", L"表ソ.exe");
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package));
}

}  // namespace
