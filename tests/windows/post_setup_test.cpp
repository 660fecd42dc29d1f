// After the setup: the real launcher.exe waits for the installer's window and then removes the
// leftover "_ISDEL.EXE" from its folder.
#include "case_name.h"
#include "files.h"
#include "imported_calls.h"
#include "launcher_run.h"
#include "owned.h"
#include "package_folder.h"
#include "processes.h"
#include "removal_watch.h"
#include "run_again.h"
#include "side_by_side.h"
#include "stand_in_setup_protocol.h"
#include "text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>


namespace {

constexpr unsigned InstallerWindowTime = 3000;
// For the cases that time what follows the window: up for the whole run, so that a launcher that
// a busy machine holds back for seconds after the setup's end still finds it at its first look
// and goes on to its retries (gone by then, the launcher would rightly wait its ten seconds).
constexpr unsigned LastingWindowTime = 60000;
constexpr ULONGLONG Millisecond = 10000;  // in 100 ns units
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
constexpr double SoonAfterItsRelease = 25;  // ms beyond the reference's, for the median
constexpr DWORD RetryingTime = 2000;
// The wait a launcher must ask for before each attempt, in milliseconds, at the least: a sound one
// asks for 10 before each deletion and 1000 before each look for the window; a loop without a
// sleep asks for none. Counted, not timed, so that no load on the machine changes it: a loaded
// machine lets a loop of Sleep(0) use little of the processor, but not ask for a wait.
constexpr double WaitBeforeEachDeletion = 5;
constexpr double WaitBeforeEachLook = 500;

double Milliseconds(ULONGLONG from, ULONGLONG to)
{
    return (static_cast<double>(to) - static_cast<double>(from)) / Millisecond;
}

// The runs side by side report a failure by throwing it, in their own words.
void Require(bool holds, int run, const std::string& what)
{
    if (!holds)
        throw std::runtime_error("run " + std::to_string(run) + ": " + what);
}

void RequireSilentSuccess(const LauncherRun& launcher, int run)
{
    Require(launcher.exitCode == 0, run, "the launcher ended with status " + std::to_string(launcher.exitCode));
    Require(!launcher.boxShown, run, "the launcher showed a box: " + Utf8(launcher.boxText));
}

// A figure a timed case measured, in its report (report_summary.exe lists them) and its output,
// with the runs it is the median of.
void RecordFigure(const std::string& name, const std::vector<double>& values, const std::string& expected,
                  const std::string& unit = "ms")
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << Median(values) << " " << unit << " ("
         << (values.size() == 1 ? "1 run" : "median of " + std::to_string(values.size()) + " runs") << ":";
    for (const double value : values)
        text << " " << value;
    text << "; " << expected << ")";
    testing::Test::RecordProperty("figure: " + name, text.str());
    std::printf("figure: %s: %s\n", name.c_str(), text.str().c_str());
}

// What the launcher asked of the system over a span of its waits: how many attempts it made (its
// calls of one function) and how much waiting it asked for (its calls of Sleep).
struct AttemptsAndWaits {
    DWORD attempts;
    DWORD waitsAskedFor;  // in milliseconds
};

// The wait asked for before each attempt, in milliseconds (there is one at least).
double WaitAskedForPerAttempt(const AttemptsAndWaits& counted)
{
    return static_cast<double>(counted.waitsAskedFor) / counted.attempts;
}

// The attempts and waits counted in each run, as figures: how many attempts, and the wait asked
// for before each.
void RecordAttemptsAndWaits(const std::string& attempt, const std::string& span,
                            const std::vector<AttemptsAndWaits>& counted, double least, int expected)
{
    std::vector<double> attempts;
    std::vector<double> waits;
    for (const AttemptsAndWaits& run : counted) {
        attempts.push_back(run.attempts);
        waits.push_back(WaitAskedForPerAttempt(run));
    }
    RecordFigure("attempts to " + attempt + " over " + span, attempts, "as many as the waits let", "attempts");
    RecordFigure("wait the launcher asked for before each attempt to " + attempt, waits,
                 std::to_string(expected) + " expected, at least " + std::to_string(static_cast<int>(least)) +
                     " allowed; a loop without a sleep asks for 0");
}

double MedianWaitPerAttempt(const std::vector<AttemptsAndWaits>& counted)
{
    std::vector<double> waits;
    for (const AttemptsAndWaits& run : counted)
        waits.push_back(WaitAskedForPerAttempt(run));
    return Median(waits);
}

// Whether a run has ended, however it ended (a launcher that cannot start, say): what waits on
// the run's setup on a thread of its own gives up then, rather than hold the case for ever.
using RunOver = std::atomic<bool>;

// Sets the flag as it goes: declared after the thread that waits, so that it goes first.
class EndOfTheRun {
public:
    explicit EndOfTheRun(RunOver& over) : over_(over) {}
    EndOfTheRun(const EndOfTheRun&) = delete;
    EndOfTheRun& operator=(const EndOfTheRun&) = delete;
    ~EndOfTheRun() { over_ = true; }

private:
    RunOver& over_;
};

// Runs the package's launcher in the environment its setup was added with: runs side by side
// cannot share the process's.
LauncherRun RunWithItsSetupsEnvironment(const PackageFolder& package)
{
    LaunchConditions ownEnvironment;
    ownEnvironment.environment = package.SetupEnvironment();
    return RunLauncher(package.Launcher(), L"", L"", ownEnvironment);
}

// Runs the package's launcher as RunWithItsSetupsEnvironment does, while `watch` runs on a thread
// of its own, told by `over` once the run has ended however it ended, and `then` follows it on
// that thread whatever it threw. The run must be a silent success; then what `watch` threw is
// thrown.
template <typename Watch, typename Then>
void RunLauncherBeside(const PackageFolder& package, int run, Watch watch, Then then)
{
    std::exception_ptr failure;
    LauncherRun launcher;
    RunOver over{false};
    {
        JoiningThread beside([&] {
            try {
                watch(over);
            } catch (...) {
                failure = std::current_exception();
            }
            then();
        });
        const EndOfTheRun ending(over);
        launcher = RunWithItsSetupsEnvironment(package);
    }
    RequireSilentSuccess(launcher, run);
    if (failure)
        std::rethrow_exception(failure);
}

// The record of the package's setup once it has begun (or, where `ended`, ended).
SetupRecord AwaitSetup(const PackageFolder& package, bool ended, const RunOver& over, int run)
{
    SetupRecord setup;
    while (!TryReadSetupRecord(package.SetupRecordPath(), setup) || (ended && !setup.ended)) {
        Require(!over, run, ended ? "the setup did not end" : "the setup never ran");
        Sleep(10);
    }
    return setup;
}

// Sleeps until `after` milliseconds after the setup's end, where that is still to come.
void SleepUntilAfterTheSetupsEnd(const SetupRecord& setup, double after)
{
    const double since = Milliseconds(setup.endedAt, SystemTimeNow());
    if (since < after)
        Sleep(static_cast<DWORD>(after - since));
}

// The retries of a timed case follow the window's first look: where the installer's window was
// not up by the setup's end (its stand-in waits up to 30 s for it), the run did not time the
// launcher, and says why.
void RequireWindowAtTheSetupsEnd(const PackageFolder& package, int run)
{
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    Require(setup.ended, run, "the setup did not end");
    if (setup.installerWindowUp)
        return;
    const std::string what = "run " + std::to_string(run) + ": the installer's window was not up at the setup's end: " +
                             setup.handOver;
    if (setup.handOver.rfind(InstallerGivenNoWindow, 0) == 0)
        throw SystemGaveNoWindow(what);
    throw std::runtime_error(what);
}

// The attempts and waits of the package's launcher, its calls of `attempt` and of Sleep, from
// `after` milliseconds after the setup's end, for the `span` milliseconds that follow, in which it
// must run on. Called as the run starts: the launcher's calls are counted from the moment its
// setup runs, while the launcher, its start long done, waits for it.
AttemptsAndWaits LauncherAttemptsAfterTheSetup(const PackageFolder& package, const char* attempt, double after,
                                               DWORD span, const RunOver& over, int run)
{
    AwaitSetup(package, false, over, run);
    const OwnedHandle launcher(OpenRunningProcess(package.Launcher(), ImportedCalls::ProcessAccess));
    Require(launcher.Valid(), run, "the launcher ended before its calls could be counted");
    const ImportedCalls calls(launcher.Get(), {"Sleep", attempt});
    SleepUntilAfterTheSetupsEnd(AwaitSetup(package, true, over, run), after);
    const std::vector<CallCount> before = calls.Read();
    Require(WaitForSingleObject(launcher.Get(), span) == WAIT_TIMEOUT, run,
            "the launcher ended while its calls were counted");
    const std::vector<CallCount> now = calls.Read();
    const AttemptsAndWaits counted{now[1].calls - before[1].calls, now[0].firstArgumentSum - before[0].firstArgumentSum};
    // None in seconds: the launcher calls it other than through its import table, where it is not
    // counted.
    Require(counted.attempts > 0, run, std::string("no call of ") + attempt + " was counted");
    return counted;
}

// One run of a package whose setup ends with the installer's window up (windowTime > 0) or
// never brings one: from the setup's end to the launcher's deletion of the leftover, which
// follows the end of its wait at once. Where `waiting` is given, the launcher's looks and waits over
// six seconds of its wait (from a second after the setup's end) goes there.
double WaitAfterTheSetup(const std::string& packageName, int run, unsigned windowTime,
                         AttemptsAndWaits* waiting = nullptr)
{
    PackageFolder package(packageName);
    package.AddSetup(windowTime);
    WriteFileBytes(package.In(L"_ISDEL.EXE"), "leftover");
    RemovalWatch waitEnd(package.In(L"_ISDEL.EXE"));

    RunLauncherBeside(
        package, run,
        [&](const RunOver& over) {
            if (waiting != nullptr)
                *waiting = LauncherAttemptsAfterTheSetup(package, "FindWindowW", 1000, 6000, over, run);
        },
        [] {});

    if (windowTime > 0)
        RequireWindowAtTheSetupsEnd(package, run);
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    Require(setup.ended, run, "the setup did not end");
    const ULONGLONG waitEnded = waitEnd.RemovedAt();
    Require(waitEnded != 0, run, "the leftover was not removed");
    return Milliseconds(setup.endedAt, waitEnded);
}

// The launcher looks for the window once a second from the setup's end: one that is up by then
// is found at the first look. A look every 1.5 s or every 0.5 s falls outside the bounds.
TEST(TimedInstallerWindow, IsLookedForFirstASecondAfterTheSetupsEnd)
{
    const std::string caseName = CaseName();
    const std::vector<double> waits =
        MeasureSideBySide(LookupRuns, [&](int run) {
            return RunAgainWhereTheSystemGaveNoWindow(caseName, run, [&](const std::string& packageName) {
                return WaitAfterTheSetup(packageName, run, InstallerWindowTime);
            });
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

// Without a window the launcher gives up at the first look after ten seconds (the eleventh,
// or the tenth where its clock's tick rounds up). Ten seconds off by half, 5 s or 15 s, falls
// outside the bounds. It waits without busy waiting: it asks for a second's wait before each
// look, where a loop without a sleep asks for none.
TEST(TimedInstallerWindow, NeverComingUpIsWaitedForTenSecondsWithoutBusyWaiting)
{
    const std::string caseName = CaseName();
    std::vector<AttemptsAndWaits> counted(GiveUpRuns);
    const std::vector<double> waits =
        MeasureSideBySide(GiveUpRuns, [&](int run) {
            return WaitAfterTheSetup(caseName + "-" + std::to_string(run), run, 0, &counted[run]);
        });

    RecordFigure("end of the wait for a window that never comes, after the setup's end", waits,
                 "10000 to 11000 expected");
    RecordAttemptsAndWaits("look for the window", "six seconds of that wait", counted, WaitBeforeEachLook, 1000);
    EXPECT_GE(Median(waits), 9900) << "gave up sooner than ten seconds after the setup's end";
    EXPECT_LT(Median(waits), 12500) << "waited on longer than ten seconds and a look";
    EXPECT_GE(MedianWaitPerAttempt(counted), WaitBeforeEachLook) << "the launcher keeps the processor busy while it waits";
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

// A program's file can be deleted only once the system has let go of its image, which on a busy
// machine may come a while after the end the system records. What that costs at this moment: a
// second copy of the program, ended with it, whose file a thread of the case deletes as a sound
// launcher does, trying every 10 ms.
class ReferenceProgram {
public:
    // The program's file must be there; the program runs until the event is set, for at most
    // two minutes.
    ReferenceProgram(const std::wstring& path, const std::wstring& arguments)
        : path_(path), program_(StartProgram(path, arguments)), removal_(path), retrier_([this] {
              // It gives up a minute after the program's end.
              WaitForSingleObject(program_.Get(), INFINITE);
              const DWORD ended = GetTickCount();
              while (!DeleteFileW(path_.c_str()) && GetTickCount() - ended < 60000)
                  Sleep(10);
          })
    {
    }
    // From the program's end to its file seen gone, in milliseconds, once it has ended and the
    // retrier is done. Throws where the file was not removed.
    double Latency(int run)
    {
        retrier_.Join();
        const ULONGLONG removedAt = removal_.RemovedAt();
        Require(removedAt != 0, run, "the reference program's file was not removed");
        return Milliseconds(TimesOf(program_.Get()).ended, removedAt);
    }

private:
    const std::wstring path_;
    const OwnedProcess program_;
    RemovalWatch removal_;
    JoiningThread retrier_;  // last: it starts once the rest is there
};

// One run with a program of the leftover's name running on past the setup's end, which ends
// with the reference once the launcher has retried for two seconds (its retries begin with the
// window found, a second after the setup's end): from the program's end to its file gone, less
// the same for the reference.
double ProgramLeftoverLatency(const std::string& packageName, int run, double& referenceLatency)
{
    PackageFolder package(packageName);
    package.AddSetup(LastingWindowTime);
    const std::wstring leftover = package.In(L"_ISDEL.EXE");
    const std::wstring referencePath = package.CaseFolder() + L"\\reference.exe";
    for (const std::wstring& path : {leftover, referencePath})
        CopyFileOrThrow(BuildFolder() + L"\\lingering_program.exe", path);
    const std::wstring endName = L"lingering program end " + std::to_wstring(GetCurrentProcessId()) + L" " +
                                 FromUtf8(packageName);
    const OwnedHandle end(CreateEventW(nullptr, TRUE, FALSE, endName.c_str()));
    Require(end.Valid(), run, "cannot make the programs' end event");
    const std::wstring arguments = L"120000 " + endName;
    const OwnedProcess program(StartProgram(leftover, arguments));
    RemovalWatch removal(leftover);
    ReferenceProgram reference(referencePath, arguments);

    RunLauncherBeside(
        package, run,
        [&](const RunOver& over) {
            SleepUntilAfterTheSetupsEnd(AwaitSetup(package, true, over, run), 1000 + RetryingTime);
        },
        [&] { SetEvent(end.Get()); });

    RequireWindowAtTheSetupsEnd(package, run);
    WaitForSingleObject(program.Get(), INFINITE);
    const ULONGLONG ended = TimesOf(program.Get()).ended;
    const ULONGLONG removedAt = removal.RemovedAt();
    Require(removedAt != 0, run, "the leftover was not removed");
    Require(removedAt >= ended, run, "the leftover was removed while its program ran");
    referenceLatency = reference.Latency(run);
    return Milliseconds(ended, removedAt) - referenceLatency;
}

// Deleted only once it has ended, and soon after: within a second of the end, beyond what the
// reference took.
TEST(TimedLeftoverRemoval, DeletesAProgramOfThatNameOnceItHasEnded)
{
    const std::string caseName = CaseName();
    std::vector<double> references(ProgramRuns);
    const std::vector<double> latencies = MeasureSideBySide(
        ProgramRuns, [&](int run) {
            return RunAgainWhereTheSystemGaveNoWindow(caseName, run, [&](const std::string& packageName) {
                return ProgramLeftoverLatency(packageName, run, references[run]);
            });
        });

    RecordFigure("the reference program's file gone after its end", references, "what this machine takes");
    RecordFigure("leftover program gone after its end, beyond the reference's time", latencies,
                 "0 expected, below " + std::to_string(static_cast<int>(SoonAfterItsEnd)) + " allowed");
    EXPECT_LT(Median(latencies), SoonAfterItsEnd) << "the leftover is not deleted soon after its program's end";
}

// A file held open, without delete sharing, so that deleting it fails until it is released;
// and a watch of its removal.
class HeldFile {
public:
    HeldFile(const std::wstring& path, int run)
        : held_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr)),
          removal_(path)
    {
        Require(held_.Valid(), run, "cannot hold " + Utf8(path) + " open");
    }
    void Release()
    {
        releasing_ = SystemTimeNow();
        held_.Close();
        released_ = SystemTimeNow();
    }
    // From the release, once the close has returned, to the file seen gone, in milliseconds; 0
    // where it was gone by then. A busy machine can hold a close back for seconds, and the file
    // is not free before that. Throws where the file was not removed, or was before its release.
    double Latency(int run, const std::string& what)
    {
        const ULONGLONG removedAt = removal_.RemovedAt();
        Require(removedAt != 0, run, what + " was not removed");
        Require(removedAt >= releasing_, run, what + " was removed before it was released");
        return removedAt > released_ ? Milliseconds(released_, removedAt) : 0;
    }

private:
    OwnedHandle held_;
    std::atomic<ULONGLONG> releasing_{0};
    std::atomic<ULONGLONG> released_{0};
    RemovalWatch removal_;
};

// What a release costs this machine at this moment: a file that a thread of the case deletes as
// a sound launcher does, trying every 10 ms, released just after the leftover. On a busy machine
// the moments between a release and the file seen gone are the machine's more than the
// launcher's, and they come in bursts that slow all the runs of a case together; both files
// take them.
class ReferenceRetrier {
public:
    // The file must be there.
    ReferenceRetrier(const std::wstring& path, int run)
        : path_(path), file_(path, run), retrier_([this] {
              // It gives up a minute after the release, however long the run took to come to it
              // (on a busy machine, more than a minute for one of eleven).
              while (!stop_) {
                  Sleep(10);
                  if (DeleteFileW(path_.c_str()))
                      return;
                  if (released_ && GetTickCount() - releasedAt_ > 60000)
                      return;
              }
          })
    {
    }
    ~ReferenceRetrier() { stop_ = true; }
    void Release()
    {
        file_.Release();
        releasedAt_ = GetTickCount();
        released_ = true;
    }
    // As HeldFile's, once the retrier has deleted the file (or given up).
    double Latency(int run)
    {
        retrier_.Join();
        return file_.Latency(run, "the reference");
    }

private:
    const std::wstring path_;
    HeldFile file_;
    std::atomic<bool> stop_{false};
    std::atomic<DWORD> releasedAt_{0};
    std::atomic<bool> released_{false};
    JoiningThread retrier_;  // last: it starts once the rest is there
};

// One run with the leftover held open until the launcher has retried its deletion for two
// seconds: from the release to the file being gone, less the same for the reference released
// just after it. Where `retrying` is given, the launcher's attempts and waits over those two
// seconds go there.
double ReleaseLatency(const std::string& packageName, int run, AttemptsAndWaits* retrying = nullptr)
{
    PackageFolder package(packageName);
    package.AddSetup(LastingWindowTime);
    const std::wstring leftoverPath = package.In(L"_ISDEL.EXE");
    WriteFileBytes(leftoverPath, "leftover");
    HeldFile leftover(leftoverPath, run);
    const std::wstring referencePath = package.CaseFolder() + L"\\reference";
    WriteFileBytes(referencePath, "reference");
    ReferenceRetrier reference(referencePath, run);

    RunLauncherBeside(
        package, run,
        [&](const RunOver& over) {
            // The retries begin with the window found, a second after the setup's end.
            if (retrying != nullptr)
                *retrying = LauncherAttemptsAfterTheSetup(package, "DeleteFileW", 1100, RetryingTime, over, run);
            else
                SleepUntilAfterTheSetupsEnd(AwaitSetup(package, true, over, run), 1100 + RetryingTime);
        },
        [&] {
            leftover.Release();
            reference.Release();
        });

    RequireWindowAtTheSetupsEnd(package, run);
    return leftover.Latency(run, "the leftover") - reference.Latency(run);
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
        MeasureSideBySide(ReleaseRuns, [&](int run) {
            return RunAgainWhereTheSystemGaveNoWindow(caseName, run, [&](const std::string& packageName) {
                return ReleaseLatency(packageName, run);
            });
        });

    RecordFigure("leftover gone after its release, beyond the reference's time", latencies,
                 "0 expected, below " + std::to_string(static_cast<int>(SoonAfterItsRelease)) + " allowed");
    EXPECT_LT(Median(latencies), SoonAfterItsRelease) << "the leftover is not retried every 10 ms";
}

// Retrying without a sleep keeps the processor busy for the two seconds, or, on a loaded machine
// that holds such a loop back, yields it at each attempt and asks for no wait: the launcher asks
// for its 10 ms before each attempt.
TEST(LeftoverRemoval, RetriesTheLeftoverWithoutBusyWaiting)
{
    const std::string caseName = CaseName();
    std::vector<AttemptsAndWaits> counted(BusyWaitRuns);
    MeasureSideBySide(BusyWaitRuns, [&](int run) {
        return RunAgainWhereTheSystemGaveNoWindow(caseName, run, [&](const std::string& packageName) {
            return ReleaseLatency(packageName, run, &counted[run]);
        });
    });

    RecordAttemptsAndWaits("delete the leftover", "two seconds of retries", counted, WaitBeforeEachDeletion, 10);
    EXPECT_GE(MedianWaitPerAttempt(counted), WaitBeforeEachDeletion)
        << "the launcher keeps the processor busy while it retries";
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
