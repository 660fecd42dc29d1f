// Starting Windows programs and reading their times, for the tests, the demo and the benchmark.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Starts program, its quoted path followed by the arguments as its command line, in directory
// and on desktop (the caller's own where empty), handing it the caller's inheritable handles
// where asked, with an environment block of its own where one is given. Returns the process
// handle; throws on failure.
HANDLE StartProgram(const std::wstring& program, const std::wstring& arguments = L"",
                    const std::wstring& directory = L"", const std::wstring& desktop = L"",
                    bool inheritHandles = false, const std::wstring& environment = L"");

// A process's times in 100 ns units: its start and end on the system clock, and the CPU time
// (user + kernel) it has used so far, as GetProcessTimes gives them. (Wine gives no CPU time of
// another process there: see CpuTimeOf.)
struct ProcessTimes {
    ULONGLONG created;
    ULONGLONG ended;
    ULONGLONG cpu;
};
ProcessTimes TimesOf(HANDLE process);

// The CPU time (user + kernel) a process has used so far, in 100 ns units: while it runs, from
// the system's process list, which Wine fills for other processes too (the handle must allow
// SYNCHRONIZE); once it has ended, as TimesOf has it.
ULONGLONG CpuTimeOf(HANDLE process);

// The CPU time of a process that runs, from the system's process list: false where it cannot
// be read so (the process has ended, or the list does not have it).
bool RunningCpuTime(HANDLE process, ULONGLONG& cpu);

// The system time in 100 ns units, the clock of ProcessTimes::created and ::ended, to the
// microsecond where the system can tell it.
ULONGLONG SystemTimeNow();

// How many running processes were started from the program file at path.
int ProcessesRunning(const std::wstring& path);

// The processes running now that the process started at `created` (its ProcessTimes::created)
// started, those they started, and so on: a process tree, whose members are told apart from
// later holders of a reused process id by their start times. Ids, the process's own left out.
// A process started from the program file at path that runs now, opened to be waited for and
// have its times read; nullptr where none runs.
HANDLE OpenRunningProcess(const std::wstring& path);

std::vector<DWORD> DescendantsOf(DWORD processId, ULONGLONG created);

// The program file of a running process, empty where it cannot be read.
std::wstring ImageOf(DWORD processId);

// Ends every process of the tree, round after round, until none is left (a chain that starts
// new ones while it is ended), for at most a minute.
void EndDescendantsOf(DWORD processId, ULONGLONG created);
