// A measure of one case taken in several runs at once and judged by their median: one run on a
// busy machine is noise, and runs side by side cost the time of one.
#pragma once

#include <functional>
#include <vector>

// Calls measure(0), measure(1), ... measure(runs - 1), each on a thread of its own, all at once,
// and returns what each returned, in that order. Once all have ended, rethrows the first
// exception one of them threw.
std::vector<double> MeasureSideBySide(int runs, const std::function<double(int run)>& measure);

double Median(std::vector<double> values);
