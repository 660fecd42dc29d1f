#include "launcher_attempts.h"

#include "imported_calls.h"
#include "side_by_side.h"

#include <stdexcept>

namespace {

// The wait asked for before each attempt in each run, in milliseconds (there is one at least).
std::vector<double> WaitsPerAttempt(const std::vector<AttemptsAndWaits>& counted)
{
    std::vector<double> waits;
    for (const AttemptsAndWaits& run : counted)
        waits.push_back(static_cast<double>(run.waitsAskedFor) / run.attempts);
    return waits;
}

}  // namespace

AttemptsAndWaits LauncherAttempts(const PackageFolder& package, const char* attempt, DWORD span,
                                  const WatchedRun& beside, int run)
{
    AwaitSetup(package, false, beside, run);
    const HANDLE launcher = beside.Launcher(run);
    const ImportedCalls calls(launcher, {"Sleep", attempt});
    // From its first attempt on, each that follows comes after its wait.
    std::vector<CallCount> first = calls.Read();
    while (first[1].calls == 0) {
        ThrowUnless(WaitForSingleObject(launcher, 10) == WAIT_TIMEOUT, run,
                    std::string("the launcher ended before a call of ") + attempt + " was counted");
        first = calls.Read();
    }
    // The last counts read while it ran: a busy machine may hold this watch back until the
    // launcher's end is near.
    std::vector<CallCount> last = first;
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < span && WaitForSingleObject(launcher, 50) == WAIT_TIMEOUT) {
        try {
            last = calls.Read();
        } catch (const std::runtime_error&) {
            break;  // it has just ended
        }
    }
    const AttemptsAndWaits counted{last[1].calls - first[1].calls, last[0].calls - first[0].calls,
                                   last[0].firstArgumentSum - first[0].firstArgumentSum};
    // A call that goes through an address read from the import table before the count began is
    // not counted.
    ThrowUnless(counted.attempts > 0, run, std::string("no call of ") + attempt + " was counted after the first");
    return counted;
}

void RecordAttemptsAndWaits(const std::string& attempt, const std::string& span,
                            const std::vector<AttemptsAndWaits>& counted, double least, int expected)
{
    std::vector<double> attempts;
    for (const AttemptsAndWaits& run : counted)
        attempts.push_back(run.attempts);
    RecordFigure("attempts to " + attempt + " in " + span, attempts, "as many as the waits let", "attempts");
    RecordFigure("wait the launcher asked for before each attempt to " + attempt, WaitsPerAttempt(counted),
                 std::to_string(expected) + " expected, each; below " + std::to_string(static_cast<int>(least)) +
                     " a busy wait; a loop without a sleep asks for 0");
}

double MedianWaitPerAttempt(const std::vector<AttemptsAndWaits>& counted)
{
    return Median(WaitsPerAttempt(counted));
}

std::string AskedOtherwise(const std::vector<AttemptsAndWaits>& counted, DWORD expected)
{
    for (std::size_t run = 0; run < counted.size(); ++run) {
        const AttemptsAndWaits& each = counted[run];
        const std::string figures = " (run " + std::to_string(run) + ": " + std::to_string(each.waitsAskedFor) + " ms in " +
                                    std::to_string(each.waits) + " waits, " + std::to_string(each.attempts) + " attempts)";
        if (each.waitsAskedFor != static_cast<unsigned long long>(expected) * each.waits) {
            const DWORD mean = each.waits == 0 ? 0 : (each.waitsAskedFor + each.waits / 2) / each.waits;
            return "waits of " + std::to_string(mean) + " ms" + figures;
        }
        // One wait before each attempt: the counts of one moment at each end, each may find the
        // launcher between a wait and its attempt.
        if (each.waits + 1 < each.attempts || each.waits > each.attempts + 1)
            return std::to_string(each.waits) + " waits for " + std::to_string(each.attempts) + " attempts" + figures;
    }
    return "";
}
