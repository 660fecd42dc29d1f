#include "processes.h"

#include "text.h"

#include <tlhelp32.h>

#include <cstddef>
#include <stdexcept>

namespace {

// Joins the two 32-bit halves. The high half is widened before the shift, as shifting a 32-bit
// value by 32 is undefined: high 1 and low 5 give 4294967301.
ULONGLONG Units(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

PROCESS_INFORMATION CreateProgramProcess(const std::wstring& program, const std::wstring& arguments,
                                         const std::wstring& directory, const std::wstring& desktop,
                                         bool inheritHandles, const std::wstring& environment, DWORD flags)
{
    // The program path is quoted so that spaces in it do not split it: C:\a b\x.exe with argument
    // 5 becomes "C:\a b\x.exe" 5. This string, the desktop name and the environment are local
    // copies because CreateProcessW takes writable pointers for them, and it may change the
    // command line in place.
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    std::wstring desktopName = desktop;
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    startupInfo.lpDesktop = desktop.empty() ? nullptr : desktopName.data();
    PROCESS_INFORMATION process = {};
    std::wstring environmentBlock = environment;
    // The flag tells the system that the block holds wide characters; without it the block would
    // be read as ANSI text. An empty environment passes null, which makes the program inherit this
    // process's own.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                        flags | (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT),
                        environment.empty() ? nullptr : environmentBlock.data(),
                        directory.empty() ? nullptr : directory.c_str(), &startupInfo, &process))
        throw std::runtime_error("cannot start " + Utf8(program) + " (error " + std::to_string(GetLastError()) + ")");
    return process;
}

}  // namespace

OwnedProcess StartProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& directory,
                          const std::wstring& desktop, bool inheritHandles, const std::wstring& environment)
{
    const PROCESS_INFORMATION process =
        CreateProgramProcess(program, arguments, directory, desktop, inheritHandles, environment, 0);
    // Closing the thread handle does not affect the running thread; only the process handle is
    // needed from here on.
    CloseHandle(process.hThread);
    return OwnedProcess(process.hProcess);
}

OwnedHandle MakeRunJob(DWORD moreLimits)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        throw std::runtime_error("cannot make a job (error " + std::to_string(GetLastError()) + ")");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | moreLimits;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        // The error is saved first, since CloseHandle may overwrite it.
        const DWORD error = GetLastError();
        CloseHandle(job);
        throw std::runtime_error("cannot set a job's limits (error " + std::to_string(error) + ")");
    }
    return OwnedHandle(job);
}

OwnedProcess StartProgramInJob(HANDLE job, const std::wstring& program, const std::wstring& arguments,
                               const std::wstring& directory, const std::wstring& desktop, bool inheritHandles,
                               const std::wstring& environment)
{
    DWORD error = 0;
    // The first attempt leaves the program in whatever job the caller is in. The second asks to
    // break away from it, and is reached only if assignment was denied and this process is itself
    // in a job; any other failure ends the loop at once.
    for (const DWORD breakAway : {DWORD{0}, DWORD{CREATE_BREAKAWAY_FROM_JOB}}) {
        const PROCESS_INFORMATION process = CreateProgramProcess(program, arguments, directory, desktop,
                                                                 inheritHandles, environment,
                                                                 CREATE_SUSPENDED | breakAway);
        // The main thread is still suspended here, so the program has run no code and can have
        // started no child outside the job. Resuming before the assignment would open that gap.
        if (AssignProcessToJobObject(job, process.hProcess)) {
            ResumeThread(process.hThread);
            CloseHandle(process.hThread);
            return OwnedProcess(process.hProcess);
        }
        error = GetLastError();
        // The process never ran, but it would stay suspended forever if only its handles were
        // closed.
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        BOOL inJob = FALSE;
        if (error != ERROR_ACCESS_DENIED || !IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || !inJob)
            break;
    }
    throw std::runtime_error("cannot run " + Utf8(program) + " in a job of its own (error " + std::to_string(error) +
                             "): run the kit outside any job, or on Windows 8 or later");
}

std::wstring ImageOfProcess(HANDLE process)
{
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    // The size goes in as the buffer's capacity and comes back as the length without the
    // terminator, which gives the string its exact length.
    return QueryFullProcessImageNameW(process, 0, image, &size) ? std::wstring(image, size) : L"";
}

bool IsSystemProgram(const std::wstring& image)
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // Only the leading characters are compared, ignoring case: with C:\Windows the length is 10,
    // so c:\windows\explorer.exe matches on its first 10. The image must be longer than the
    // folder, which also keeps the comparison within its text.
    return length > 0 && length < MAX_PATH && image.size() > length &&
           CompareStringOrdinal(image.c_str(), static_cast<int>(length), folder, static_cast<int>(length), TRUE) ==
               CSTR_EQUAL;
}

JobMember CountedJobMember(HANDLE process)
{
    if (process == nullptr)
        return {JobMember::Kind::NotCounted, L""};
    const std::wstring image = ImageOfProcess(process);
    if (image.empty()) {
        DWORD exitCode = 0;
        const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
        return {running ? JobMember::Kind::BeingStarted : JobMember::Kind::NotCounted, L""};
    }
    if (IsSystemProgram(image))
        return {JobMember::Kind::NotCounted, L""};
    return {JobMember::Kind::Program, image.substr(image.find_last_of(L'\\') + 1)};
}

std::vector<DWORD> JobMemberIds(HANDLE job)
{
    // Elements of ULONG_PTR give the alignment the ids need. In a 64-bit build 64 elements are 512
    // bytes, of which the two leading counts take 8, leaving room for 63 ids; a fuller job makes
    // the query fail with ERROR_MORE_DATA and the list is doubled.
    std::vector<ULONG_PTR> list(64);
    for (;;) {
        auto& head = *reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(list.data());
        const DWORD size = static_cast<DWORD>(list.size() * sizeof list[0]);
        if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, &head, size, nullptr) ||
            GetLastError() != ERROR_MORE_DATA) {
            // As many ids as the list holds, read from the buffer: the struct declares one.
            const ULONG_PTR* ids = reinterpret_cast<const ULONG_PTR*>(
                reinterpret_cast<const char*>(list.data()) + offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList));
            std::vector<DWORD> members;
            for (DWORD member = 0; member < head.NumberOfProcessIdsInList; ++member)
                members.push_back(static_cast<DWORD>(ids[member]));
            return members;
        }
        list.resize(list.size() * 2);
    }
}

OwnedHandle OpenJobMember(HANDLE job, DWORD processId)
{
    // (Wine's IsProcessInJob asks for the full query right, which the run's own processes give.)
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    BOOL inJob = FALSE;
    // Membership is checked after opening, because the open handle keeps the id from being reused.
    // Checking by id beforehand could approve one process and then open another.
    if (process != nullptr && (!IsProcessInJob(process, job, &inJob) || !inJob)) {
        CloseHandle(process);
        return OwnedHandle();
    }
    return OwnedHandle(process);
}

void EndJob(HANDLE job)
{
    // Termination does not wait for the processes to be gone, so the loop polls the active count
    // every 10 ms. The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 is 32 ms. A failing query ends the wait too.
    TerminateJobObject(job, 1);
    const DWORD started = GetTickCount();
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) &&
           accounting.ActiveProcesses > 0 && GetTickCount() - started < 60000)
        Sleep(10);
}

namespace {

// The head of an entry of the system's process list (NtQuerySystemInformation's
// SystemProcessInformation), as far as it is read here.
struct ProcessListEntry {
    // Bytes from the start of this entry to the next one, 0 in the last. Entries vary in size, so
    // the list can only be walked by this offset, and the fields here must keep their order and
    // types to match the system's layout.
    ULONG nextEntryOffset;
    ULONG numberOfThreads;
    LARGE_INTEGER workingSetPrivateSize;
    ULONG hardFaultCount;
    ULONG numberOfThreadsHighWatermark;
    ULONGLONG cycleTime;
    LARGE_INTEGER createTime;
    LARGE_INTEGER userTime;
    LARGE_INTEGER kernelTime;
    struct {
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    } imageName;
    LONG basePriority;
    HANDLE uniqueProcessId;
};
constexpr ULONG SystemProcessInformation = 5;
constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The CPU time of a running process as the system's process list has it: Wine's GetProcessTimes
// gives no other process's. False where the process is not in the list (it has ended).
bool ListedCpuTime(DWORD processId, ULONGLONG& cpu)
{
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    // Looked up once, at the first call, and kept. The cast through a plain function pointer
    // avoids compiler warnings about converting between unlike function types.
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return false;
    // Starts at 32768 elements of 8 bytes, 256 KiB. The process list can grow between calls, so
    // the size is doubled until a query fits instead of relying on the reported need.
    std::vector<ULONGLONG> buffer(1 << 15);  // 8-byte aligned, as the entries are
    for (;;) {
        ULONG needed = 0;
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof buffer[0]);
        const LONG status = query(SystemProcessInformation, buffer.data(), size, &needed);
        if (status == StatusInfoLengthMismatch) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status < 0)
            return false;
        break;
    }
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
        const ProcessListEntry& entry = *reinterpret_cast<const ProcessListEntry*>(at);
        // The list stores the process id in a handle-typed field; it is a number, not a handle to
        // use or close.
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.uniqueProcessId)) == processId) {
            cpu = static_cast<ULONGLONG>(entry.userTime.QuadPart) + static_cast<ULONGLONG>(entry.kernelTime.QuadPart);
            return true;
        }
        if (entry.nextEntryOffset == 0)
            return false;
        at += entry.nextEntryOffset;
    }
}

}  // namespace

ProcessTimes TimesOf(HANDLE process)
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        throw std::runtime_error("no process times");
    return {Units(created), Units(ended), Units(kernel) + Units(user)};
}

bool RunningCpuTime(HANDLE process, ULONGLONG& cpu)
{
    // A zero wait that times out means the process has not ended. It may still end before the list
    // is read, in which case the lookup finds no entry and returns false. The caller's handle
    // keeps the id from passing to another process in between.
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT && ListedCpuTime(GetProcessId(process), cpu);
}

ULONGLONG SystemTimeNow()
{
    // The precise clock where the system has it (Windows 8 on): the coarse one moves in steps of
    // the timer tick, some 15.6 ms, as coarse as the 10 ms intervals the cases time.
    using ReadClock = VOID(WINAPI*)(LPFILETIME);
    // The choice of clock is made once, so later readings all come from the same function and can
    // be compared.
    static const ReadClock readClock = [] {
        const FARPROC precise =
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
        return precise != nullptr ? reinterpret_cast<ReadClock>(reinterpret_cast<void (*)()>(precise))
                                  : GetSystemTimeAsFileTime;
    }();
    FILETIME now;
    readClock(&now);
    return Units(now);
}

namespace {

std::vector<DWORD> RunningProcesses()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no process snapshot");
    std::vector<DWORD> processes;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        processes.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return processes;
}

}  // namespace

int ProcessesRunning(const std::wstring& path)
{
    int running = 0;
    for (const DWORD process : RunningProcesses()) {
        // A process that ended since the snapshot, or that cannot be opened, gives an empty image
        // and so does not count towards a real path. The comparison ignores case but not other
        // spellings, so the path must be in the full form the system reports.
        if (lstrcmpiW(ImageOf(process).c_str(), path.c_str()) == 0)
            ++running;
    }
    return running;
}

std::wstring ImageOf(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return L"";
    const std::wstring image = ImageOfProcess(process);
    CloseHandle(process);
    return image;
}
