// After the setup: the real launcher.exe waits for the installer's window and then removes the
// leftover "_ISDEL.EXE" from its folder.
#include "case_name.h"
#include "files.h"
#include "launcher_attempts.h"
#include "launcher_run.h"
#include "owned.h"
#include "package_folder.h"
#include "processes.h"
#include "references.h"
#include "removal_watch.h"
#include "side_by_side.h"
#include "stand_in_setup_protocol.h"
#include "text.h"
#include "timed_runs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned InstallerWindowTime = 3000;
// For the cases that time what follows the window: up for the whole run, so that a launcher that
// a busy machine holds back for seconds after the setup's end still finds it at its first look
// and goes on to its retries (gone by then, the launcher would rightly wait its ten seconds).
constexpr unsigned LastingWindowTime = 60000;
// How soon after its program's end a leftover must be gone, in milliseconds beyond a reference
// program's file, for the median: the launcher's next attempt comes within 10 ms; the rest is
// room for a busy machine.
constexpr double SoonAfterItsEnd = 1000;

// The timed cases take several runs side by side and judge their median, so that a run slowed
// by a busy machine does not fail a sound launcher. Their times are those of what the runs'
// programs did, each taken the moment it happened: the setup's end as the setup itself records
// it, the leftover's deletion as a watch woken by it sees it.
constexpr int LookupRuns = 5;
constexpr int GiveUpRuns = 3;
constexpr int ReleaseRuns = 11;
constexpr int ProgramRuns = 5;
constexpr int BusyWaitRuns = 1;
// How soon after its release a leftover must be gone, beyond the reference's time, for the
// median: the launcher's next attempt comes within 10 ms, and a machine loaded by others holds a
// process back for tens of milliseconds more than a thread of the case (a median of 31 ms was
// seen beside the whole test command), while a retry every 200 ms is a hundred and more behind.
constexpr double SoonAfterItsRelease = 50;
constexpr DWORD RetryingTime = 2000;
// The wait a launcher asks for before each attempt, in milliseconds, as its page gives it: 10
// before each deletion and 1000 before each look for the window, one wait before each attempt.
// A wait asked for is exact (the system's timer may sleep it longer, never ask otherwise), and
// counted, not timed, so that no load on the machine changes it: a loaded machine lets a loop of
// Sleep(0) use little of the processor, but not ask for a wait. Below half of it, on the median,
// the launcher waits busily; a loop without a sleep asks for none.
constexpr DWORD AskedBeforeEachDeletion = 10;
constexpr DWORD AskedBeforeEachLook = 1000;
constexpr double WaitBeforeEachDeletion = AskedBeforeEachDeletion / 2.0;
constexpr double WaitBeforeEachLook = AskedBeforeEachLook / 2.0;

// One run of a package whose setup ends with the installer's window up (windowTime > 0) or
// never brings one: from the setup's end to the launcher's deletion of the leftover, which
// follows the end of its wait at once. Where `waiting` is given, the launcher's looks and waits over
// six seconds of its wait, from its first look, go there.
double WaitAfterTheSetup(const std::string& packageName, int run, unsigned windowTime,
                         AttemptsAndWaits* waiting = nullptr)
{
    PackageFolder package(packageName);
    package.AddSetup({windowTime});
    WriteFileBytes(package.Leftover(), "leftover");
    RemovalWatch waitEnd(package.Leftover());

    RunLauncherBeside(
        package, run,
        [&](const WatchedRun& beside) {
            if (waiting != nullptr)
                *waiting = LauncherAttempts(package, "FindWindowW", 6000, beside, run);
        },
        [] {});

    if (windowTime > 0)
        ThrowUnlessWindowAtTheSetupsEnd(package, run);
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    ThrowUnless(setup.ended, run, "the setup did not end");
    const ULONGLONG waitEnded = waitEnd.RemovedAt();
    ThrowUnless(waitEnded != 0, run, "the leftover was not removed");
    return Milliseconds(setup.endedAt, waitEnded);
}

// The launcher looks for the window once a second from the setup's end: one that is up by then
// is found at the first look. A look every 1.5 s or every 0.5 s falls outside the bounds.
TEST(TimedInstallerWindow, IsLookedForFirstASecondAfterTheSetupsEnd)
{
    const std::string caseName = CaseName();
    const std::vector<double> waits =
        MeasureRunsSideBySide(caseName, LookupRuns, [&](const std::string& packageName, int run) {
            return WaitAfterTheSetup(packageName, run, InstallerWindowTime);
        });

    RecordFigure("first look for the installer's window, after the setup's end", waits, "1000 expected");
    EXPECT_GE(Median(waits), 900) << "looked for sooner than a second after the setup's end";
    EXPECT_LT(Median(waits), 1300) << "looked for later than a second after the setup's end, or missed";
}

class LongSetup : public testing::TestWithParam<bool> {};

// The installer's window is up from the setup's start; the setup itself runs three seconds. A
// launcher that did not wait for the setup would find the window while it still runs, and so
// would one that waited for the setup's main thread where that thread ends at once and another
// runs the process on.
TEST_P(LongSetup, HasTheInstallerWindowLookedForOnlyOnceItHasEnded)
{
    PackageFolder package(CaseName());
    SetupOptions options;
    options.installerWindowMilliseconds = 8000;
    options.runMilliseconds = 3000;
    options.mainThreadEnds = GetParam();
    package.AddSetup(options);
    WriteFileBytes(package.Leftover(), "leftover");
    RemovalWatch waitEnd(package.Leftover());

    const LauncherRun run = RunLauncher(package);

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

// Without a window the launcher gives up at the first look after ten seconds (the eleventh,
// or the tenth where its clock's tick rounds up). Ten seconds off by half, 5 s or 15 s, falls
// outside the bounds, and so does 8 s. It waits without busy waiting: it asks for exactly a
// second's wait before each look (1.2 s is not its page's launcher), where a loop without a
// sleep asks for none.
TEST(TimedInstallerWindow, NeverComingUpIsWaitedForTenSecondsWithoutBusyWaiting)
{
    const std::string caseName = CaseName();
    std::vector<AttemptsAndWaits> counted(GiveUpRuns);
    const std::vector<double> waits =
        MeasureRunsSideBySide(caseName, GiveUpRuns, [&](const std::string& packageName, int run) {
            return WaitAfterTheSetup(packageName, run, 0, &counted[run]);
        });

    RecordFigure("end of the wait for a window that never comes, after the setup's end", waits,
                 "10000 to 11000 expected");
    RecordAttemptsAndWaits("look for the window", "up to six seconds of that wait", counted, WaitBeforeEachLook,
                           AskedBeforeEachLook);
    EXPECT_GE(Median(waits), 9900) << "gave up sooner than ten seconds after the setup's end";
    EXPECT_LT(Median(waits), 12500) << "waited on longer than ten seconds and a look";
    EXPECT_GE(MedianWaitPerAttempt(counted), WaitBeforeEachLook)
        << "the launcher keeps the processor busy while it waits";
    const std::string asked = AskedOtherwise(counted, AskedBeforeEachLook);
    EXPECT_TRUE(asked.empty()) << "the launcher does not ask for a wait of " << AskedBeforeEachLook
                               << " ms before each look for the window: " << asked;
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
    package.AddSetup({InstallerWindowTime});
    const std::wstring leftover = package.Leftover();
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

    const LauncherRun run = RunLauncher(package);

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    EXPECT_EQ(PathExists(leftover), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeftoverKinds,
                         testing::Values(LeftoverCase{"File", Leftover::File, true},
                                         LeftoverCase{"Folder", Leftover::Folder, false},
                                         LeftoverCase{"ReadOnlyFile", Leftover::ReadOnlyFile, false}),
                         [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// One run with a program of the leftover's name running on past the setup's end, which ends
// with the reference once the launcher has retried for two seconds (its retries begin with the
// window found, a second after the setup's end): from the program's end to its file gone, less
// the same for the reference.
double ProgramLeftoverLatency(const std::string& packageName, int run, double& referenceLatency)
{
    PackageFolder package(packageName);
    package.AddSetup({LastingWindowTime});
    const std::wstring leftover = package.Leftover();
    const std::wstring referencePath = package.CaseFolder() + L"\\reference.exe";
    for (const std::wstring& path : {leftover, referencePath})
        CopyFileOrThrow(BuildFolder() + L"\\lingering_program.exe", path);
    const std::wstring endName = L"lingering program end " + std::to_wstring(GetCurrentProcessId()) + L" " +
                                 FromUtf8(packageName);
    const OwnedHandle end(CreateEventW(nullptr, TRUE, FALSE, endName.c_str()));
    ThrowUnless(end.Valid(), run, "cannot make the programs' end event");
    const std::wstring arguments = L"120000 " + endName;
    const OwnedProcess program(StartProgram(leftover, arguments));
    RemovalWatch removal(leftover);
    const std::unique_ptr<Reference> reference = Reference::RunningProgram(referencePath, arguments);

    RunLauncherBeside(
        package, run,
        [&](const WatchedRun& beside) {
            SleepUntilAfterTheSetupsEnd(AwaitSetup(package, true, beside, run), 1000 + RetryingTime);
        },
        [&] { SetEvent(end.Get()); });

    ThrowUnlessWindowAtTheSetupsEnd(package, run);
    WaitForSingleObject(program.Get(), INFINITE);
    const ULONGLONG ended = TimesOf(program.Get()).ended;
    const ULONGLONG removedAt = removal.RemovedAt();
    ThrowUnless(removedAt != 0, run, "the leftover was not removed");
    ThrowUnless(removedAt >= ended, run, "the leftover was removed while its program ran");
    referenceLatency = reference->Latency(run);
    return Milliseconds(ended, removedAt) - referenceLatency;
}

// Deleted only once it has ended, and soon after: within a second of the end, beyond what the
// reference took.
TEST(TimedLeftoverRemoval, DeletesAProgramOfThatNameOnceItHasEnded)
{
    const std::string caseName = CaseName();
    std::vector<double> references(ProgramRuns);
    const std::vector<double> latencies =
        MeasureRunsSideBySide(caseName, ProgramRuns, [&](const std::string& packageName, int run) {
            return ProgramLeftoverLatency(packageName, run, references[run]);
        });

    RecordFigure("the reference program's file gone after its end", references, "what this machine takes");
    RecordFigure("leftover program gone after its end, beyond the reference's time", latencies,
                 "0 expected, below " + std::to_string(static_cast<int>(SoonAfterItsEnd)) + " allowed");
    EXPECT_LT(Median(latencies), SoonAfterItsEnd) << "the leftover is not deleted soon after its program's end";
}

// One run with the leftover held open until the launcher has retried its deletion for two
// seconds: from the release to the file being gone, less the same for the reference released
// just after it. Where `retrying` is given, the launcher's attempts and waits over those two
// seconds go there.
double ReleaseLatency(const std::string& packageName, int run, AttemptsAndWaits* retrying = nullptr)
{
    PackageFolder package(packageName);
    package.AddSetup({LastingWindowTime});
    const std::wstring leftoverPath = package.Leftover();
    WriteFileBytes(leftoverPath, "leftover");
    HeldFile leftover(leftoverPath, run);
    const std::wstring referencePath = package.CaseFolder() + L"\\reference";
    WriteFileBytes(referencePath, "reference");
    const std::unique_ptr<Reference> reference = Reference::HeldOpen(referencePath, run);

    RunLauncherBeside(
        package, run,
        [&](const WatchedRun& beside) {
            // The retries begin with the window found, a second after the setup's end.
            if (retrying != nullptr)
                *retrying = LauncherAttempts(package, "DeleteFileW", RetryingTime, beside, run);
            else
                SleepUntilAfterTheSetupsEnd(AwaitSetup(package, true, beside, run), 1100 + RetryingTime);
        },
        [&] {
            leftover.Release();
            reference->Release();
        });

    ThrowUnlessWindowAtTheSetupsEnd(package, run);
    return leftover.Latency(run, "the leftover") - reference->Latency(run);
}

// While the leftover is in use the launcher tries every 10 ms: it is gone some 5 ms after its
// release, half an interval, 8 ms where the timer ticks every 15.6 ms (Windows without a finer
// timer asked for), as the reference is, so that the launcher takes no longer than the
// reference, give or take a few milliseconds. On a machine with two busy processes per core
// (Wine, here) both take 10 to 80 ms now and then, together, and the median of the difference
// stays within -10 to 5 ms; a retry every 200 ms takes 50 to 90 ms longer than the reference.
// One run of it may fall below the bound, the median of eleven seldom does. (Every 15 ms cannot
// be told from every 10: Windows sleeps both to its next tick.)
TEST(TimedLeftoverRemoval, DeletesAFileHeldOpenWithinMillisecondsOfItsRelease)
{
    const std::string caseName = CaseName();
    const std::vector<double> latencies =
        MeasureRunsSideBySide(caseName, ReleaseRuns, [&](const std::string& packageName, int run) {
            return ReleaseLatency(packageName, run);
        });

    RecordFigure("leftover gone after its release, beyond the reference's time", latencies,
                 "0 expected, below " + std::to_string(static_cast<int>(SoonAfterItsRelease)) + " allowed");
    EXPECT_LT(Median(latencies), SoonAfterItsRelease) << "the leftover is not retried every 10 ms";
}

// Retrying without a sleep keeps the processor busy for the two seconds, or, on a loaded machine
// that holds such a loop back, yields it at each attempt and asks for no wait: the launcher asks
// for exactly its 10 ms before each attempt, one wait each (every 50 ms, or two attempts a wait,
// is not the launcher its page describes).
TEST(LeftoverRemoval, RetriesTheLeftoverWithoutBusyWaiting)
{
    const std::string caseName = CaseName();
    std::vector<AttemptsAndWaits> counted(BusyWaitRuns);
    MeasureRunsSideBySide(caseName, BusyWaitRuns, [&](const std::string& packageName, int run) {
        return ReleaseLatency(packageName, run, &counted[run]);
    });

    RecordAttemptsAndWaits("delete the leftover", "up to two seconds of retries", counted, WaitBeforeEachDeletion,
                           AskedBeforeEachDeletion);
    EXPECT_GE(MedianWaitPerAttempt(counted), WaitBeforeEachDeletion)
        << "the launcher keeps the processor busy while it retries";
    const std::string asked = AskedOtherwise(counted, AskedBeforeEachDeletion);
    EXPECT_TRUE(asked.empty()) << "the launcher does not ask for a wait of " << AskedBeforeEachDeletion
                               << " ms before each attempt to delete the leftover: " << asked;
}

TEST(LeftoverRemoval, TouchesOnlyTheLeftoverOfItsOwnFolder)
{
    PackageFolder package(CaseName());
    package.AddSetup({InstallerWindowTime});
    WriteFileBytes(package.Leftover(), "leftover");
    const std::wstring elsewhere = package.CaseFolder() + L"\\elsewhere";
    CreateFolderOrThrow(elsewhere);
    WriteFileBytes(elsewhere + L"\\" + LeftoverName, "not the launcher's");

    const LauncherRun run = RunLauncher(package, L"", elsewhere);

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(PathExists(package.Leftover()));
    EXPECT_TRUE(PathExists(elsewhere + L"\\" + LeftoverName));
}

}  // namespace
