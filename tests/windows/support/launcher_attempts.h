// What a launcher asks of the system over a span of its waits, counted in the running launcher
// (see imported_calls.h): the attempts it makes, and the waits it asks for between them.
#pragma once

#include "package_folder.h"
#include "timed_runs.h"

#include <windows.h>

#include <string>
#include <vector>

// What the launcher asked of the system over a span of its waits: how many attempts it made (its
// calls of one function), how many waits it asked for (its calls of Sleep) and how much waiting.
struct AttemptsAndWaits {
    DWORD attempts;
    DWORD waits;
    DWORD waitsAskedFor;  // in milliseconds
};

// The attempts and waits of the package's launcher, its calls of `attempt` and of Sleep, from its
// first attempt for the `span` milliseconds that follow or until it ends. Called as the run
// starts: the launcher's calls are counted from the moment its setup runs, while the launcher,
// its start long done, waits for it.
AttemptsAndWaits LauncherAttempts(const PackageFolder& package, const char* attempt, DWORD span,
                                  const WatchedRun& beside, int run);

// The attempts and waits counted in each run, as figures: how many attempts, and the wait asked
// for before each.
void RecordAttemptsAndWaits(const std::string& attempt, const std::string& span,
                            const std::vector<AttemptsAndWaits>& counted, double least, int expected);

// The median over the runs of the wait asked for before each attempt, in milliseconds.
double MedianWaitPerAttempt(const std::vector<AttemptsAndWaits>& counted);

// Where a run did not ask for one wait of `expected` milliseconds before each attempt, what it
// asked for instead ("waits of 50 ms (run 0: ...)", "70 waits for 140 attempts (run 0: ...)");
// else empty. A wait asked for is exact, whatever the load: the waits add up to `expected` times
// their count.
std::string AskedOtherwise(const std::vector<AttemptsAndWaits>& counted, DWORD expected);
