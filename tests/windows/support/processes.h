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

// A process started from the program file at path that runs now, opened to be waited for and
// have its times read; nullptr where none runs.
HANDLE OpenRunningProcess(const std::wstring& path);

// The program file of a running process, empty where it cannot be read.
std::wstring ImageOf(DWORD processId);

// What the system's process list says of a process: its id, its parent's, and its start time
// (0 where it cannot be read yet).
struct ListedProcess {
    DWORD id;
    DWORD parent;
    ULONGLONG created;
};

// A member of a process tree: its id, start and end (0 while it runs) in 100 ns units.
struct TreeMember {
    DWORD id;
    ULONGLONG created;
    ULONGLONG ended;
};

// Whether the listed process was started by the member: its parent id is the member's, and it
// started while the member ran. A later process under the member's id, once it has ended, is
// another's, and so is what that one starts; one whose start time cannot be read is not taken
// without that proof.
bool StartedBy(const ListedProcess& process, const TreeMember& member);

// A process and what it started, what those started, and so on, as StartedBy tells them. Each
// member is held open: its id is not given to another process while the tree holds it, and
// its end can be read once it has ended.
class ProcessTree {
public:
    explicit ProcessTree(HANDLE root);  // the tree holds a handle of its own
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;
    ~ProcessTree();

    // Takes in the new members from the process list; the ids of the members but the root that
    // run now.
    std::vector<DWORD> Look();

    // Ends every member but the root, round after round, until none is left (a chain that
    // starts new ones while it is ended), for at most a minute.
    void EndMembers();

private:
    struct Held {
        TreeMember member;
        HANDLE handle;
    };
    std::vector<Held> members_;  // the root first
};
