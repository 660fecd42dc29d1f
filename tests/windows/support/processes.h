// Starting Windows programs and reading their times, for the tests, the demo and the benchmark.
#pragma once

#include <windows.h>

#include <string>

// Starts program, its quoted path followed by the arguments as its command line, in directory
// and on desktop (the caller's own where empty), handing it the caller's inheritable handles
// where asked. Returns the process handle; throws on failure.
HANDLE StartProgram(const std::wstring& program, const std::wstring& arguments = L"",
                    const std::wstring& directory = L"", const std::wstring& desktop = L"",
                    bool inheritHandles = false);

// A process's times in 100 ns units: its start and end on the system clock, and the CPU time
// (user + kernel) it has used so far.
struct ProcessTimes {
    ULONGLONG created;
    ULONGLONG ended;
    ULONGLONG cpu;
};
ProcessTimes TimesOf(HANDLE process);

// The system time in 100 ns units, the clock of ProcessTimes::created and ::ended.
ULONGLONG SystemTimeNow();

// How many running processes were started from the program file at path.
int ProcessesRunning(const std::wstring& path);
