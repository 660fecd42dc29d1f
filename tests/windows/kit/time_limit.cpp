// Runs one test program of the self-test kit with a time limit and in a job of its own, so that
// no fault (a case that hangs, a chain of processes) holds the kit for ever and nothing the
// program started outlives it: "time_limit.exe <seconds> <record> <program> [arguments...]"
// starts the rest of its own command line as it stands. Where the program has not ended within
// the seconds, it says so in one line and ends it and all it started; the kit counts a program
// without a report as failed. Where the program has ended but programs it started still run a
// while later (its cases' runs end with it), it names them in one line, which it also writes to
// the record file for report_summary.exe to count as a failed case, and ends them. The system's
// own programs in its job (a desktop's explorer that Wine starts) are not counted.
// Exit status: the program's; 1 where it was ended, left programs running, could not start, or
// the seconds are no number.
#include "files.h"
#include "processes.h"
#include "text.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

namespace {

// How long the programs a test program started may take to end after it: its cases' jobs end
// theirs as its handles close, which a loaded machine may take a while to carry out.
constexpr DWORD LeftoverGrace = 10000;

// The command line after the first `count` arguments, as it stands (quotes and all).
const wchar_t* After(const wchar_t* commandLine, int count)
{
    const wchar_t* at = commandLine;
    for (int argument = 0; argument < count; ++argument) {
        while (*at == L' ' || *at == L'\t')
            ++at;
        for (bool quoted = false; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at) {
            if (*at == L'"')
                quoted = !quoted;
        }
    }
    while (*at == L' ' || *at == L'\t')
        ++at;
    return at;
}

// A job whose processes end with its last handle, should this program itself be ended; those
// that ask may break away from it where the system nests no jobs (Windows 7), as the cases' runs
// do. None where it cannot be made.
OwnedHandle MakeProgramJob()
{
    try {
        return MakeRunJob(JOB_OBJECT_LIMIT_BREAKAWAY_OK);
    } catch (const std::exception&) {
        return OwnedHandle();
    }
}

// The names of the job's members that still run and are not the system's own, with their ids.
std::wstring RunningMembers(HANDLE job, int& count)
{
    std::wstring names;
    count = 0;
    for (const DWORD member : JobMemberIds(job)) {
        const OwnedHandle process = OpenJobMember(job, member);
        DWORD exitCode = 0;
        if (!process.Valid() || !GetExitCodeProcess(process.Get(), &exitCode) || exitCode != STILL_ACTIVE)
            continue;
        const JobMember counted = CountedJobMember(process.Get());
        if (counted.kind == JobMember::Kind::NotCounted)
            continue;
        const std::wstring name =
            counted.kind == JobMember::Kind::BeingStarted ? L"a program still being started" : counted.name;
        names += (count++ == 0 ? L"" : L", ") + name + L" (id " + std::to_wstring(member) + L")";
    }
    return names;
}

// Waits up to the grace for the job's programs to end; where some still run, says which, in a
// line on the output and in the record, and returns false.
bool NothingLeftRunning(HANDLE job, const wchar_t* program, const wchar_t* record)
{
    const DWORD started = GetTickCount();
    int count = 0;
    std::wstring names = RunningMembers(job, count);
    while (count > 0 && GetTickCount() - started < LeftoverGrace) {
        Sleep(50);
        names = RunningMembers(job, count);
    }
    if (count == 0)
        return true;
    const std::wstring line = std::wstring(program) + L" left " + std::to_wstring(count) +
                              (count == 1 ? L" program" : L" programs") + L" running " +
                              std::to_wstring(LeftoverGrace / 1000) + L" s after its end: " + names + L"; ended";
    std::printf("%ls\n", line.c_str());
    try {
        WriteFileBytes(record, Utf8(line) + "\n");
    } catch (const std::exception& error) {
        std::printf("and the record cannot be written: %s\n", error.what());
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t* end = nullptr;
    const unsigned long seconds = argc > 3 ? std::wcstoul(argv[1], &end, 10) : 0;
    if (argc < 4 || end == argv[1] || *end != L'\0' || seconds == 0 || seconds > 86400) {
        std::printf("usage: time_limit.exe <seconds, 1 to 86400> <record> <program> [arguments...]\n");
        return 1;
    }
    const wchar_t* program = argv[3];
    DeleteFileW(argv[2]);
    std::wstring commandLine = After(GetCommandLineW(), 3);
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION started;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startupInfo, &started)) {
        std::printf("%ls could not start (error %lu)\n", program, GetLastError());
        return 1;
    }
    const OwnedHandle thread(started.hThread);
    const OwnedHandle process(started.hProcess);
    const OwnedHandle job = MakeProgramJob();
    // Where this program runs in a job that allows none inside it, the program runs all the same:
    // its cases' runs still end with it, but what else it leaves running is not looked for.
    const bool inJob = job.Valid() && AssignProcessToJobObject(job.Get(), process.Get());
    if (!inJob)
        std::printf("%ls cannot run in a job of its own (error %lu): what it leaves running is not looked for\n",
                    program, GetLastError());
    ResumeThread(thread.Get());
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.Get(), seconds * 1000) == WAIT_TIMEOUT) {
        std::printf("%ls did not end within %lu s: ended\n", program, seconds);
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), INFINITE);
    } else {
        GetExitCodeProcess(process.Get(), &exitCode);
        if (inJob && !NothingLeftRunning(job.Get(), program, argv[2]))
            exitCode = 1;
    }
    if (inJob)
        EndJob(job.Get());
    return static_cast<int>(exitCode);
}
