// The support's own rules that judge the cases: the median of the timed cases' runs, the
// setup's record of its end, a run again where the system gave its installer no window, the
// count of a program's calls, and the watch of a launcher run, which tells a run from a launcher
// that started itself and ends whatever a run started.
#include "case_name.h"
#include "files.h"
#include "imported_calls.h"
#include "launcher_run.h"
#include "owned.h"
#include "package_folder.h"
#include "processes.h"
#include "run_again.h"
#include "side_by_side.h"
#include "stand_in_setup_protocol.h"
#include "text.h"
#include "timed_runs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Median, IsTheMiddleOfTheSortedValues)
{
    EXPECT_EQ(Median({9, 1, 5}), 5);
    EXPECT_EQ(Median({40, 10, 30, 20}), 25);
    EXPECT_EQ(Median({7}), 7);
}

// The installer's window at the setup's end decides whether a timed run measured the launcher at
// all (a run the system gave no window is run again), and what became of the hand-over is what a
// failure then says.
TEST(SetupRecord, ReadsTheEndAndTheInstallersWindowThen)
{
    using Window = InstallerWindowAtTheEnd;
    struct Case {
        std::string end;
        bool ended;
        unsigned long long endedAt;
        Window window;
        std::string handOver;
    };
    const PackageFolder package(CaseName());
    const std::string up = "the installer's window came up 80 ms after its start";
    const std::string failed = "the installer ended with status 2 and no window 7 ms after its start";
    const std::string none = std::string(InstallerGivenNoWindow) + " (it ended 9 ms after its start)";
    for (const Case& given : {Case{"ended 134427491233291606 1 " + up + "\n", true, 134427491233291606ULL, Window::Up, up},
                              Case{"ended 42 0 " + failed + "\n", true, 42, Window::NotUp, failed},
                              Case{"ended 42 2 " + none + "\n", true, 42, Window::SystemGaveNone, none},
                              Case{"ended 42 0 no hand-over\n", true, 42, Window::NotUp, "no hand-over"},
                              Case{"", false, 0, Window::NotUp, ""}}) {
        WriteFileBytes(package.SetupRecordPath(), std::string("\"C:\\p\\SETUP.EXE\"\nC:\\p\nC:\\p\\SETUP.EXE\n7\n0\n") + given.end);
        const SetupRecord record = ReadSetupRecord(package.SetupRecordPath());
        EXPECT_EQ(record.ended, given.ended) << given.end;
        EXPECT_EQ(record.endedAt, given.endedAt) << given.end;
        EXPECT_EQ(record.installerWindow, given.window) << given.end;
        EXPECT_EQ(record.handOver, given.handOver) << given.end;
    }
}

// Only a run the system gave no window is run again: one whose installer had no window for
// another reason, or whose setup did not end, is the launcher's failure.
TEST(SetupRecord, TakesOnlyTheSystemsFailureForTheSystemsDoing)
{
    enum class Thrown { Nothing, SystemGaveNoWindow, Failure };
    const PackageFolder package(CaseName());
    for (const auto& [end, thrown] : std::vector<std::pair<std::string, Thrown>>{
             {"ended 42 1 the installer's window came up 80 ms after its start\n", Thrown::Nothing},
             {"ended 42 2 " + std::string(InstallerGivenNoWindow) + " (it ended 9 ms after its start)\n",
              Thrown::SystemGaveNoWindow},
             {"ended 42 0 the installer ended with status 2 and no window 7 ms after its start\n", Thrown::Failure},
             {"ended 42 0 the installer brought up no window in 30 s\n", Thrown::Failure},
             {"", Thrown::Failure}}) {
        WriteFileBytes(package.SetupRecordPath(), std::string("\"C:\\p\\SETUP.EXE\"\nC:\\p\nC:\\p\\SETUP.EXE\n7\n0\n") + end);
        Thrown found = Thrown::Nothing;
        try {
            ThrowUnlessWindowAtTheSetupsEnd(package, 3);
        } catch (const SystemGaveNoWindow&) {
            found = Thrown::SystemGaveNoWindow;
        } catch (const std::runtime_error&) {
            found = Thrown::Failure;
        }
        EXPECT_EQ(found, thrown) << end;
    }
}

// A window the system fails to make is listed for a moment: the setup must not take it for the
// installer's window, or a run the system gave no window is judged as the launcher's.
TEST(SetupRecord, CountsTheInstallersWindowOnlyOnceItIsShown)
{
    PackageFolder package(CaseName());
    SetupOptions options;
    options.installerArguments = L"unmade 1500";
    package.AddSetup(options);
    const OwnedProcess setup(
        StartProgram(package.In(L"SETUP.EXE"), L"", package.Folder(), L"", false, package.SetupEnvironment()));
    ASSERT_EQ(WaitForSingleObject(setup.Get(), 60000), WAIT_OBJECT_0);

    const SetupRecord record = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(record.installerWindow, InstallerWindowAtTheEnd::SystemGaveNone) << record.handOver;
    EXPECT_EQ(record.handOver.rfind(InstallerGivenNoWindow, 0), 0u) << record.handOver;
    EXPECT_NE(record.handOver.find("; the installer has ended with status 3"), std::string::npos) << record.handOver;
}

// Only a run that measured the machine is run again, each time in a package of its own, and not
// without end: a launcher that kept the installer from its window fails all its attempts.
TEST(RunAgain, OnlyWhereTheSystemGaveNoWindowAndAtMostThreeTimes)
{
    struct Case {
        int noWindows;     // attempts that throw SystemGaveNoWindow before one measures
        bool otherFailure;  // the first attempt throws another failure instead
        std::vector<std::string> packages;
        const char* thrown;  // the end of what is thrown, or nullptr for 42 returned
    };
    for (const Case& given :
         {Case{0, false, {"Case-4"}, nullptr}, Case{2, false, {"Case-4", "Case-4-again-2", "Case-4-again-3"}, nullptr},
          Case{3, false, {"Case-4", "Case-4-again-2", "Case-4-again-3"}, "no window, in each of 3 attempts"},
          Case{0, true, {"Case-4"}, "the leftover was not removed"}}) {
        std::vector<std::string> packages;
        const auto measure = [&](const std::string& package) {
            packages.push_back(package);
            if (given.otherFailure)
                throw std::runtime_error("the leftover was not removed");
            if (static_cast<int>(packages.size()) <= given.noWindows)
                throw SystemGaveNoWindow("no window");
            return 42.0;
        };
        try {
            EXPECT_EQ(RunAgainWhereTheSystemGaveNoWindow("Case", 4, measure), 42.0) << given.noWindows;
            EXPECT_EQ(given.thrown, nullptr) << given.noWindows;
        } catch (const std::runtime_error& failure) {
            ASSERT_NE(given.thrown, nullptr) << failure.what();
            EXPECT_EQ(std::string(failure.what()), given.thrown);
        }
        EXPECT_EQ(packages, given.packages) << given.noWindows;
    }
}

// The chain's program, copied into the case's own folder: the cases run side by side, and each
// counts the processes of its own copy.
std::wstring ProcessChain()
{
    const PackageFolder package(CaseName());
    const std::wstring chain = package.In(L"process_chain.exe");
    CopyFileOrThrow(BuildFolder() + L"\\process_chain.exe", chain);
    return chain;
}

TEST(LauncherRunWatch, TakesThreeProcessesForARun)
{
    const std::wstring chain = ProcessChain();
    const LauncherRun run = RunLauncher(chain, L"3");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ProcessesRunning(chain), 0);
}

// A fourth process is one more than the launcher, its setup and the setup's installer; a chain
// without end is caught the same way, and no process of it outlives the run, not even one
// whose start was under way as the chain was ended.
TEST(LauncherRunWatch, TakesAFourthProcessForALauncherThatStartedItselfAndEndsTheChain)
{
    const std::wstring program = ProcessChain();
    const struct {
        const wchar_t* length;
        const char* told;
    } chains[] = {
        {L"4", "the launcher started itself: 4 processes in its run"},
        {L"", "the launcher started itself: "},  // as many as came up before the watch's look
    };
    for (const auto& chain : chains) {
        SCOPED_TRACE(*chain.length == L'\0' ? "a chain without end" : "a chain of four");
        try {
            RunLauncher(program, chain.length);
            ADD_FAILURE() << "the chain was taken for a run";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(chain.told, 0), 0u) << error.what();
        }
        EXPECT_EQ(ProcessesRunning(program), 0);
        Sleep(1000);
        EXPECT_EQ(ProcessesRunning(program), 0) << "a process of the chain came up after the run";
    }
}

// EndJob ends every process of the job, those whose starter has gone included, and returns once
// they have ended: their files can be deleted at once. (Wine ends them before TerminateJobObject
// returns; Windows does not, and there the wait is what this holds.)
TEST(Processes, EndJobReturnsOnceEveryProcessOfTheJobHasEnded)
{
    const std::wstring program = ProcessChain();
    const OwnedHandle job = MakeRunJob();
    std::vector<OwnedProcess> started;
    for (int each = 0; each < 6; ++each)
        started.push_back(StartProgramInJob(job.Get(), program, L"2 leaving", L"", L"", false, L""));
    Sleep(500);  // each has started the next, and ended
    EndJob(job.Get());
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    ASSERT_TRUE(QueryInformationJobObject(job.Get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                          nullptr));
    EXPECT_EQ(accounting.ActiveProcesses, 0u);
    EXPECT_TRUE(JobMemberIds(job.Get()).empty());
    EXPECT_EQ(ProcessesRunning(program), 0);
    EXPECT_TRUE(DeleteFileW(program.c_str())) << "a process of the job still holds its file (error " << GetLastError() << ")";
}

// What a run's launcher left running is ended with the run, and the run waits for that end: the
// file of a program it left can be deleted as soon as the run is over, as the next run's package
// is laid out afresh.
TEST(LauncherRunWatch, EndsWhatTheLauncherLeftRunningBeforeItReturns)
{
    const std::wstring program = ProcessChain();
    const LauncherRun run = RunLauncher(program, L"2 leaving");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ProcessesRunning(program), 0);
    EXPECT_TRUE(DeleteFileW(program.c_str()))
        << "the program the launcher left still holds its file (error " << GetLastError() << ")";
}

// A test program ended while a run's launcher runs (by the kit's time limit, say) takes the run
// with it: the job's last handle goes with the program, and its processes with the job.
TEST(LauncherRunWatch, EndsTheRunWithATestProgramEndedWhileItRuns)
{
    const std::wstring chain = ProcessChain();
    const std::wstring name = L"job holder " + std::to_wstring(GetCurrentProcessId()) + L" " + FromUtf8(CaseName());
    const OwnedHandle started(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(started.Valid());
    const OwnedProcess holder(
        StartProgram(BuildFolder() + L"\\job_holder.exe", L"\"" + name + L"\" \"" + chain + L"\" 3 leaving"));
    const HANDLE startedOrEnded[] = {started.Get(), holder.Get()};
    ASSERT_EQ(WaitForMultipleObjects(2, startedOrEnded, FALSE, 60000), WAIT_OBJECT_0) << "the holder did not start";
    TerminateProcess(holder.Get(), 1);
    WaitForSingleObject(holder.Get(), 60000);

    const DWORD ended = GetTickCount();
    while (ProcessesRunning(chain) > 0 && GetTickCount() - ended < 30000)
        Sleep(50);
    EXPECT_EQ(ProcessesRunning(chain), 0) << "the run's processes outlived the test program";
}

// A program whose calls are counted: each call once, with its first argument, and each still
// made (its sleeps take their time); the count begins where it is made. A function the program
// does not import cannot be counted.
TEST(ImportedCalls, CountsEachCallWithItsFirstArgumentFromWhereTheyAreMade)
{
    const std::wstring name = L"sleeping program " + std::to_wstring(GetCurrentProcessId());
    const OwnedHandle started(CreateEventW(nullptr, TRUE, FALSE, (name + L" started").c_str()));
    const OwnedHandle counted(CreateEventW(nullptr, TRUE, FALSE, (name + L" counted").c_str()));
    const OwnedHandle slept(CreateEventW(nullptr, TRUE, FALSE, (name + L" slept").c_str()));
    ASSERT_TRUE(started.Valid() && counted.Valid() && slept.Valid());
    const OwnedProcess program(StartProgram(BuildFolder() + L"\\sleeping_program.exe", L"7 30 " + name));
    const HANDLE startedOrEnded[] = {started.Get(), program.Get()};
    ASSERT_EQ(WaitForMultipleObjects(2, startedOrEnded, FALSE, 60000), WAIT_OBJECT_0) << "the program did not start";

    EXPECT_THROW(ImportedCalls(program.Get(), {"FindWindowW"}), std::runtime_error);
    const ImportedCalls calls(program.Get(), {"Sleep"});
    const DWORD sleepsBegan = GetTickCount();
    SetEvent(counted.Get());
    ASSERT_EQ(WaitForSingleObject(slept.Get(), 60000), WAIT_OBJECT_0) << "the program did not sleep its sleeps";
    const DWORD sleepsTook = GetTickCount() - sleepsBegan;

    const std::vector<CallCount> counts = calls.Read();
    // Not the sleep of a millisecond before the count began.
    EXPECT_EQ(counts[0].calls, 7u);
    EXPECT_EQ(counts[0].firstArgumentSum, 7u * 30u);
    // A sleep ends no sooner than asked, give or take the clock's tick.
    EXPECT_GE(sleepsTook, 7u * 30u - 16u);
}

}  // namespace
