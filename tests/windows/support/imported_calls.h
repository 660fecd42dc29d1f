// What a running program asks of the system, counted as it asks it: its calls of some of the
// functions it imports. A measure of a program's own conduct that no load on the machine changes,
// where its CPU time or its rate of attempts is what the machine lets it have.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One imported function's calls so far, and the sum of their first arguments (for Sleep, the
// milliseconds asked for).
struct CallCount {
    DWORD calls;
    DWORD firstArgumentSum;
};

// Counts the calls that a 32-bit process makes of the named functions through its program's
// import table, from the moment it is made: each of the program's import slots of such a function
// is pointed at a counter of its own in the process, which goes on to the function. The process
// must have done its start (its imports bound: say, waiting for a program it started) and be
// opened for memory operations, reading and writing. The counters stay in the process for its
// life. Throws where a function is not among the program's imports, or the process cannot be
// changed so.
class ImportedCalls {
public:
    ImportedCalls(HANDLE process, const std::vector<std::string>& functions);

    // The counts now, all of one moment, in the order the functions were named. Throws where they
    // cannot be read (the process has ended).
    std::vector<CallCount> Read() const;

private:
    HANDLE process_;
    std::size_t functions_;
    BYTE* counters_;  // in the process
};
