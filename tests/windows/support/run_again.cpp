/*
 * Repeats a measurement that threw SystemGaveNoWindow, each attempt under its own package name;
 * any other exception leaves at once.
 */
#include "run_again.h"

#include <cstdio>

double RunAgainWhereTheSystemGaveNoWindow(const std::string& caseName, int run,
                                          const std::function<double(const std::string& packageName)>& measure)
{
    for (int attempt = 1;; ++attempt) {
        try {
            // Run 4 of "Case" measures in "Case-4", then "Case-4-again-2", then "Case-4-again-3".
            return measure(caseName + "-" + std::to_string(run) +
                           (attempt == 1 ? "" : "-again-" + std::to_string(attempt)));
        } catch (const SystemGaveNoWindow& failure) {
            // The last failure leaves as a plain runtime_error, which a handler for
            // SystemGaveNoWindow does not catch.
            if (attempt == AttemptsOfARun)
                throw std::runtime_error(std::string(failure.what()) + ", in each of " +
                                         std::to_string(AttemptsOfARun) + " attempts");
            std::printf("note: %s; run again\n", failure.what());
            std::fflush(stdout);
        }
    }
}
