#include "launcher_attempts.h"

#include "imported_calls.h"
#include "owned.h"
#include "processes.h"
#include "side_by_side.h"

namespace {

// The wait asked for before each attempt, in milliseconds (there is one at least).
double WaitAskedForPerAttempt(const AttemptsAndWaits& counted)
{
    return static_cast<double>(counted.waitsAskedFor) / counted.attempts;
}

}  // namespace

// The attempts and waits of the package's launcher, its calls of `attempt` and of Sleep, from
// `after` milliseconds after the setup's end, for the `span` milliseconds that follow, in which it
// must run on. Called as the run starts: the launcher's calls are counted from the moment its
// setup runs, while the launcher, its start long done, waits for it.
AttemptsAndWaits LauncherAttemptsAfterTheSetup(const PackageFolder& package, const char* attempt, double after,
                                               DWORD span, const RunBeside& beside, int run)
{
    AwaitSetup(package, false, beside, run);
    const HANDLE launcher = beside.Launcher(run);
    const ImportedCalls calls(launcher, {"Sleep", attempt});
    SleepUntilAfterTheSetupsEnd(AwaitSetup(package, true, beside, run), after);
    const std::vector<CallCount> before = calls.Read();
    Require(WaitForSingleObject(launcher, span) == WAIT_TIMEOUT, run,
            "the launcher ended while its calls were counted");
    const std::vector<CallCount> now = calls.Read();
    const AttemptsAndWaits counted{now[1].calls - before[1].calls, now[0].firstArgumentSum - before[0].firstArgumentSum};
    // None in seconds: the launcher calls it other than through its import table, where it is not
    // counted.
    Require(counted.attempts > 0, run, std::string("no call of ") + attempt + " was counted");
    return counted;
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
