// After the setup: the real launcher.exe waits for the installer's window and then removes the
// leftover "_ISDEL.EXE" from its folder.
#include "case_name.h"
#include "files.h"
#include "launcher_run.h"
#include "owned.h"
#include "package_folder.h"
#include "processes.h"
#include "removal_watch.h"
#include "stand_in_setup_protocol.h"
#include "text.h"

#include <gtest/gtest.h>

#include <windows.h>


namespace {

constexpr unsigned InstallerWindowTime = 3000;
constexpr ULONGLONG Millisecond = 10000;  // in 100 ns units
// How soon after a release the launcher must have ended: its next attempt comes within
// 10 ms; the rest is room for a busy machine.
constexpr ULONGLONG SoonAfterRelease = 1000 * Millisecond;

TEST(InstallerWindow, FoundAtTheFirstLookupEndsTheWaitAboutASecondAfterTheSetup)
{
    PackageFolder package(CaseName());
    package.AddSetup(InstallerWindowTime);  // the setup hands over and ends at once
    // Deleted as the wait ends: when that was, whatever the launcher's own end takes.
    WriteFileBytes(package.In(L"_ISDEL.EXE"), "leftover");
    RemovalWatch waitEnd(package.In(L"_ISDEL.EXE"));

    const LauncherRun run = RunLauncher(package.Launcher());

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    // The first lookup comes a second after the setup's end, the second one a second later.
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    ASSERT_TRUE(setup.ended);
    const ULONGLONG waitEnded = waitEnd.RemovedAt();
    ASSERT_NE(waitEnded, 0u) << "the leftover was not removed";
    EXPECT_GE(waitEnded, setup.endedAt + 1000 * Millisecond);
    EXPECT_LT(waitEnded, setup.endedAt + 2500 * Millisecond) << "the window was not found at the first lookup";
}

class LongSetup : public testing::TestWithParam<bool> {};

// The installer's window is up from the setup's start; the setup itself runs three seconds. A
// launcher that did not wait for the setup would find the window while it still runs, and so
// would one that waited for the setup's main thread where that thread ends at once and another
// runs the process on.
TEST_P(LongSetup, HasTheInstallerWindowLookedForOnlyOnceItHasEnded)
{
    PackageFolder package(CaseName());
    package.AddSetup(8000, 3000);
    if (GetParam())
        SetEnvironmentVariableW(SetupMainThreadEndsVariable, L"1");
    WriteFileBytes(package.In(L"_ISDEL.EXE"), "leftover");
    RemovalWatch waitEnd(package.In(L"_ISDEL.EXE"));

    const LauncherRun run = RunLauncher(package.Launcher());

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    ASSERT_TRUE(setup.ended);
    const ULONGLONG waitEnded = waitEnd.RemovedAt();
    ASSERT_NE(waitEnded, 0u) << "the leftover was not removed";
    EXPECT_GE(waitEnded, setup.endedAt + 1000 * Millisecond) << "the launcher did not wait for the setup";
    EXPECT_LT(waitEnded, setup.endedAt + 2500 * Millisecond) << "the window was not found at the first lookup";
}

INSTANTIATE_TEST_SUITE_P(MainThreads, LongSetup, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "MainThreadEndsAtOnce" : "MainThreadRunsToTheEnd";
});

TEST(InstallerWindow, NeverComingUpIsWaitedForMoreThanTenSeconds)
{
    PackageFolder package(CaseName());
    package.AddSetup();

    const LauncherRun run = RunLauncher(package.Launcher());

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    EXPECT_GT(run.milliseconds, 10000u);
    EXPECT_LT(run.milliseconds, 20000u);
}

enum class Leftover { File, Folder, ReadOnlyFile };

struct LeftoverCase {
    const char* name;
    Leftover kind;
    bool removed;
};

void PrintTo(const LeftoverCase& leftover, std::ostream* out) { *out << leftover.name; }

class LeftoverKinds : public testing::TestWithParam<LeftoverCase> {};

// A folder or a read-only file never gives way; the launcher leaves it and still succeeds.
TEST_P(LeftoverKinds, IsRemovedOrLeftAloneWithoutAMessage)
{
    PackageFolder package(CaseName());
    package.AddSetup(InstallerWindowTime);
    const std::wstring leftover = package.In(L"_ISDEL.EXE");
    switch (GetParam().kind) {
    case Leftover::File:
        WriteFileBytes(leftover, "leftover");
        break;
    case Leftover::Folder:
        CreateFolderOrThrow(leftover);
        break;
    case Leftover::ReadOnlyFile:
        WriteFileBytes(leftover, "leftover");
        SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_READONLY);
        break;
    }

    const LauncherRun run = RunLauncher(package.Launcher());

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    EXPECT_EQ(PathExists(leftover), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeftoverKinds,
                         testing::Values(LeftoverCase{"File", Leftover::File, true},
                                         LeftoverCase{"Folder", Leftover::Folder, false},
                                         LeftoverCase{"ReadOnlyFile", Leftover::ReadOnlyFile, false}),
                         [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// The launcher deleted the leftover, only after its release and within its next attempts.
void ExpectRemovedOnRelease(const LauncherRun& run, RemovalWatch& removal, ULONGLONG released)
{
    EXPECT_EQ(run.exitCode, 0u);
    const ULONGLONG removedAt = removal.RemovedAt();
    ASSERT_NE(removedAt, 0u) << "the leftover was not removed";
    EXPECT_GE(removedAt, released) << "the leftover was removed before it was released";
    EXPECT_LT(removedAt, released + SoonAfterRelease);
}

TEST(LeftoverRemoval, DeletesAProgramOfThatNameOnceItHasEnded)
{
    PackageFolder package(CaseName());
    package.AddSetup(InstallerWindowTime);
    const std::wstring leftover = package.In(L"_ISDEL.EXE");
    CopyFileOrThrow(BuildFolder() + L"\\lingering_program.exe", leftover);
    const OwnedProcess program(StartProgram(leftover, L"4000"));
    RemovalWatch removal(leftover);

    const LauncherRun run = RunLauncher(package.Launcher());

    WaitForSingleObject(program.Get(), INFINITE);
    ExpectRemovedOnRelease(run, removal, TimesOf(program.Get()).ended);
}

TEST(LeftoverRemoval, DeletesAFileHeldOpenOnceItIsReleased)
{
    PackageFolder package(CaseName());
    package.AddSetup(InstallerWindowTime);
    const std::wstring leftover = package.In(L"_ISDEL.EXE");
    WriteFileBytes(leftover, "leftover");
    // Opened without delete sharing: deleting it fails until the handle is closed.
    OwnedHandle held(CreateFileW(leftover.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.Valid());
    ULONGLONG released = 0;
    RemovalWatch removal(leftover);
    JoiningThread holder([&] {
        Sleep(3000);
        released = SystemTimeNow();
        held.Close();
    });

    const LauncherRun run = RunLauncher(package.Launcher());

    holder.Join();
    ExpectRemovedOnRelease(run, removal, released);
}

TEST(LeftoverRemoval, TouchesOnlyTheLeftoverOfItsOwnFolder)
{
    PackageFolder package(CaseName());
    package.AddSetup(InstallerWindowTime);
    WriteFileBytes(package.In(L"_ISDEL.EXE"), "leftover");
    const std::wstring elsewhere = package.CaseFolder() + L"\\elsewhere";
    CreateFolderOrThrow(elsewhere);
    WriteFileBytes(elsewhere + L"\\_ISDEL.EXE", "not the launcher's");

    const LauncherRun run = RunLauncher(package.Launcher(), L"", elsewhere);

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(PathExists(package.In(L"_ISDEL.EXE")));
    EXPECT_TRUE(PathExists(elsewhere + L"\\_ISDEL.EXE"));
}

}  // namespace
