// Starting Windows programs and reading their times, for the tests, the demo and the benchmark.
#pragma once

#include "handles.h"

#include <windows.h>

#include <string>
#include <vector>

// Starts program, its quoted path followed by the arguments as its command line, in directory
// and on desktop (the caller's own where empty), handing it the caller's inheritable handles
// where asked, with an environment block of its own where one is given. Returns the process
// owner; throws on failure.
OwnedProcess StartProgram(const std::wstring& program, const std::wstring& arguments = L"",
                          const std::wstring& directory = L"", const std::wstring& desktop = L"",
                          bool inheritHandles = false, const std::wstring& environment = L"");

// A process's times in 100 ns units: its start and end on the system clock, and the CPU time
// (user + kernel) it has used so far, as GetProcessTimes gives them. (Wine gives no CPU time of
// another process there: see RunningCpuTime.)
struct ProcessTimes {
    ULONGLONG created;
    ULONGLONG ended;
    ULONGLONG cpu;
};
ProcessTimes TimesOf(HANDLE process);

// The CPU time (user + kernel) of a process that runs, in 100 ns units, from the system's process
// list, which Wine fills for other processes too (the handle must allow SYNCHRONIZE): false where
// it cannot be read so (the process has ended, or the list does not have it).
bool RunningCpuTime(HANDLE process, ULONGLONG& cpu);

// The system time in 100 ns units, the clock of ProcessTimes::created and ::ended, to the
// microsecond where the system can tell it.
ULONGLONG SystemTimeNow();

// How many running processes were started from the program file at path.
int ProcessesRunning(const std::wstring& path);

// The program file of a running process, empty where it cannot be read.
std::wstring ImageOf(DWORD processId);

// A job whose processes all end when its last handle is closed, with the further limits given
// (JOB_OBJECT_LIMIT_BREAKAWAY_OK, say). Throws on failure.
OwnedHandle MakeRunJob(DWORD moreLimits = 0);

// As StartProgram, in the job: the process is made suspended, put in the job and only then
// run, so that all it starts is in the job too. Where the caller's own job forbids a job
// inside it (Windows 7 and before), the program breaks away from the caller's job, where that
// job allows it. Throws on failure.
OwnedProcess StartProgramInJob(HANDLE job, const std::wstring& program, const std::wstring& arguments,
                               const std::wstring& directory, const std::wstring& desktop, bool inheritHandles,
                               const std::wstring& environment);

// The ids of the job's processes that run now.
std::vector<DWORD> JobMemberIds(HANDLE job);

// The process of that id, opened to have its program file read, where it is the job's; nullptr
// where it is not (or no longer: its id may be another process's once it has ended). While the
// handle is open, the id stays that process's.
OwnedHandle OpenJobMember(HANDLE job, DWORD processId);

// The program file of a process, empty where it cannot be read (yet).
std::wstring ImageOfProcess(HANDLE process);

// Whether a program file is the system's own, in the Windows folder: Wine starts helpers of its
// own (a desktop's explorer, say) from the processes that need them, in their jobs.
bool IsSystemProgram(const std::wstring& image);

// What a member of a job (opened with OpenJobMember) is to the counts of a run or of a test
// program: not counted (one of the system's own, or one that has gone), still being started (its
// program file cannot be read yet), or a program, by its file's name.
struct JobMember {
    enum class Kind { NotCounted, BeingStarted, Program } kind;
    std::wstring name;
};
JobMember CountedJobMember(HANDLE process);

// Ends every process of the job and waits, for at most a minute, until none runs.
void EndJob(HANDLE job);
