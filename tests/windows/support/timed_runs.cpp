#include "timed_runs.h"

#include "owned.h"
#include "processes.h"
#include "run_again.h"
#include "side_by_side.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace {

// Tells the watch that the run has ended as it goes: declared after the thread that waits, so
// that it goes first.
class RunOverGuard {
public:
    explicit RunOverGuard(WatchedRun& beside) : beside_(beside) {}
    RunOverGuard(const RunOverGuard&) = delete;
    RunOverGuard& operator=(const RunOverGuard&) = delete;
    ~RunOverGuard() { beside_.End(); }

private:
    WatchedRun& beside_;
};

// Runs the package's launcher, telling `beside` once it runs.
LauncherRun RunTellingBeside(const PackageFolder& package, WatchedRun& beside)
{
    LaunchConditions conditions;
    conditions.started = [&](HANDLE launcher) { beside.Started(launcher); };
    return RunLauncher(package, L"", L"", conditions);
}

}  // namespace

double Milliseconds(ULONGLONG from, ULONGLONG to)
{
    // Converted before subtracting, since unsigned values would wrap where `to` is the earlier:
    // from 20000 to 10000 gives -1.
    return (static_cast<double>(to) - static_cast<double>(from)) / Millisecond;
}

void ThrowUnless(bool holds, int run, const std::string& what)
{
    if (!holds)
        throw std::runtime_error("run " + std::to_string(run) + ": " + what);
}

void ThrowUnlessSilentSuccess(const LauncherRun& launcher, int run)
{
    ThrowUnless(launcher.exitCode == 0, run, "the launcher ended with status " + std::to_string(launcher.exitCode));
    ThrowUnless(!launcher.boxShown, run, "the launcher showed a box: " + Utf8(launcher.boxText));
}

void RecordFigure(const std::string& name, const std::vector<double>& values, const std::string& expected,
                  const std::string& unit)
{
    std::ostringstream text;
    // Values 9, 1, 5 in ms give "5 ms (median of 3 runs: 9 1 5; " and then the expectation. Median
    // needs at least one value.
    text << std::fixed << std::setprecision(0) << Median(values) << " " << unit << " ("
         << (values.size() == 1 ? "1 run" : "median of " + std::to_string(values.size()) + " runs") << ":";
    for (const double value : values)
        text << " " << value;
    text << "; " << expected << ")";
    testing::Test::RecordProperty("figure: " + name, text.str());
    std::printf("figure: %s: %s\n", name.c_str(), text.str().c_str());
}

std::vector<double> MeasureRunsSideBySide(const std::string& caseName, int runs,
                                          const std::function<double(const std::string& packageName, int run)>& measure)
{
    // Counted by all the runs' threads, hence atomic. First attempts count too: 5 runs with 7
    // attempts make 2 repeats.
    std::atomic<int> attempts{0};
    const auto recordRepeats = [&] {
        const int repeats = attempts - runs;
        testing::Test::RecordProperty(RepeatsProperty, repeats);
        std::printf("%s: %d\n", RepeatsProperty, repeats);
    };
    try {
        const std::vector<double> values = MeasureSideBySide(runs, [&](int run) {
            return RunAgainWhereTheSystemGaveNoWindow(caseName, run, [&](const std::string& packageName) {
                ++attempts;
                return measure(packageName, run);
            });
        });
        recordRepeats();
        return values;
    } catch (...) {
        // A case that fails reports its repeats as well, before the exception goes on.
        recordRepeats();
        throw;
    }
}

void WatchedRun::Started(HANDLE launcher)
{
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), launcher, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        launcher_ = copy;
}

WatchedRun::~WatchedRun()
{
    if (launcher_ != nullptr)
        CloseHandle(launcher_);
}

HANDLE WatchedRun::Launcher(int run) const
{
    // Told before the launcher's setup can be seen running, but for a run thread that the system
    // holds back in between.
    while (launcher_ == nullptr) {
        ThrowUnless(!over_, run, "the run ended before its launcher ran");
        Sleep(10);
    }
    return launcher_;
}

void RunLauncherBeside(const PackageFolder& package, int run,
                       const std::function<void(const WatchedRun& beside)>& watch, const std::function<void()>& then)
{
    std::exception_ptr failure;
    LauncherRun launcher;
    WatchedRun beside;
    {
        JoiningThread watching([&] {
            try {
                watch(beside);
            } catch (...) {
                failure = std::current_exception();
            }
            then();
        });
        const RunOverGuard ending(beside);
        launcher = RunTellingBeside(package, beside);
    }
    ThrowUnlessSilentSuccess(launcher, run);
    if (failure)
        std::rethrow_exception(failure);
}

SetupRecord AwaitSetup(const PackageFolder& package, bool ended, const WatchedRun& beside, int run)
{
    SetupRecord setup;
    while (!TryReadSetupRecord(package.SetupRecordPath(), setup) || (ended && !setup.ended)) {
        ThrowUnless(!beside.Over(), run, ended ? "the setup did not end" : "the setup never ran");
        Sleep(10);
    }
    return setup;
}

void SleepUntilAfterTheSetupsEnd(const SetupRecord& setup, double after)
{
    // With `after` 500 and 200 ms gone, this sleeps 300. A setup that did not end has endedAt 0,
    // which makes `since` huge, so there is no sleep.
    const double since = Milliseconds(setup.endedAt, SystemTimeNow());
    if (since < after)
        Sleep(static_cast<DWORD>(after - since));
}

void ThrowUnlessWindowAtTheSetupsEnd(const PackageFolder& package, int run)
{
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    ThrowUnless(setup.ended, run, "the setup did not end");
    if (setup.installerWindow == InstallerWindowAtTheEnd::Up)
        return;
    const std::string what = "run " + std::to_string(run) + ": the installer's window was not up at the setup's end: " +
                             setup.handOver;
    if (setup.installerWindow == InstallerWindowAtTheEnd::SystemGaveNone)
        throw SystemGaveNoWindow(what);
    throw std::runtime_error(what);
}
