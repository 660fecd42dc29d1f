/*
 * Runs one measurement on several threads at once and reduces such results to a median.
 */
#include "side_by_side.h"

#include <algorithm>
#include <exception>
#include <thread>

std::vector<double> MeasureSideBySide(int runs, const std::function<double(int run)>& measure)
{
    std::vector<double> values(runs);
    // Each thread writes only its own slot of vectors sized beforehand, so they need no lock.
    std::vector<std::exception_ptr> failures(runs);
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
        threads.emplace_back([&, run] {
            // An exception leaving a thread's function would end the program through
            // std::terminate.
            try {
                values[run] = measure(run);
            } catch (...) {
                failures[run] = std::current_exception();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return values;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Needs at least one value. {40, 10, 30, 20} sorts to 10, 20, 30, 40; middle is 2, giving (20
    // + 30) / 2 = 25.
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
