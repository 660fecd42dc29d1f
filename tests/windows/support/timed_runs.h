// The machinery of the timed cases: runs of a package's launcher with a watch beside them, taken
// side by side and again where the system gave no window, judged by the moments their programs
// recorded, and the figures they report.
#pragma once

#include "launcher_run.h"
#include "package_folder.h"
#include "stand_in_setup_protocol.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

constexpr ULONGLONG Millisecond = 10000;  // in 100 ns units

// From one system time (in 100 ns units, see processes.h) to another, in milliseconds.
double Milliseconds(ULONGLONG from, ULONGLONG to);

// The runs side by side report a failure by throwing it, in their own words.
void ThrowUnless(bool holds, int run, const std::string& what);

// Throws where the launcher did not end with status 0 or showed a box.
void ThrowUnlessSilentSuccess(const LauncherRun& launcher, int run);

// A figure a timed case measured, in its report (report_summary.exe lists them) and its output,
// with the runs it is the median of.
void RecordFigure(const std::string& name, const std::vector<double>& values, const std::string& expected,
                  const std::string& unit = "ms");

// Runs measure(package name, run) for each of `runs` runs, side by side, each in a package named
// after the case and the run, and again, in a new package, where the system gave no window
// (see RunAgainWhereTheSystemGaveNoWindow); returns what each returned, in the runs' order. How
// many runs it ran again goes to the case's report as the property RepeatsProperty, and to its
// output as a line "<RepeatsProperty>: <count>", for the soak tool to count.
std::vector<double> MeasureRunsSideBySide(const std::string& caseName, int runs,
                                          const std::function<double(const std::string& packageName, int run)>& measure);

constexpr char RepeatsProperty[] = "runs again where the system gave no window";

// What a watch beside a run knows of it: whether it has ended, however it ended (a launcher that
// cannot start, say), so that what waits on the run's setup gives up then rather than hold the
// case for ever; and the launcher's process.
class WatchedRun {
public:
    WatchedRun() = default;
    WatchedRun(const WatchedRun&) = delete;
    WatchedRun& operator=(const WatchedRun&) = delete;
    ~WatchedRun();

    bool Over() const { return over_; }
    // The launcher's process once it runs, opened with all access, for as long as the watch goes;
    // throws (for run `run`) where the run ended before.
    HANDLE Launcher(int run) const;

    // For the run: the launcher runs; the run has ended.
    void Started(HANDLE launcher);
    void End() { over_ = true; }

private:
    std::atomic<bool> over_{false};
    std::atomic<HANDLE> launcher_{nullptr};  // the run's copy of the handle, closed with this
};

// Runs the package's launcher in the environment its setup was added with (runs side by side
// cannot share the process's), while `watch` runs on a thread of its own, told of the run as it
// goes, and `then` follows it on that thread whatever it threw. The run must be a silent success;
// then what `watch` threw is thrown.
void RunLauncherBeside(const PackageFolder& package, int run,
                       const std::function<void(const WatchedRun& beside)>& watch, const std::function<void()>& then);

// The record of the package's setup once it has begun (or, where `ended`, ended).
SetupRecord AwaitSetup(const PackageFolder& package, bool ended, const WatchedRun& beside, int run);

// Sleeps until `after` milliseconds after the setup's end, where that is still to come.
void SleepUntilAfterTheSetupsEnd(const SetupRecord& setup, double after);

// The retries of a timed case follow the window's first look: where the installer's window was
// not up by the setup's end (its stand-in waits up to 30 s for it), the run did not time the
// launcher, and says why.
void ThrowUnlessWindowAtTheSetupsEnd(const PackageFolder& package, int run);
