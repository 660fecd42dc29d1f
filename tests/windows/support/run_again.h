// A timed run that measured the machine instead of the launcher is run again.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// Thrown where a run timed this machine and not the launcher: the system gave the installer
// that the setup handed over to no window, so the launcher rightly waited for one.
class SystemGaveNoWindow : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int AttemptsOfARun = 3;

// Runs measure(package name) for run `run` of a case, in a package named after both, and again,
// in a new package, where it throws SystemGaveNoWindow: up to AttemptsOfARun attempts in all,
// each said in a line of output. The attempts run in the conditions of the case's other runs,
// and a launcher that kept its setup's installer from a window would fail each of them.
double RunAgainWhereTheSystemGaveNoWindow(const std::string& caseName, int run,
                                          const std::function<double(const std::string& packageName)>& measure);
