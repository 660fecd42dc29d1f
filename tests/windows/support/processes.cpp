#include "processes.h"

#include "text.h"

#include <tlhelp32.h>

#include <stdexcept>
#include <utility>

namespace {

ULONGLONG Units(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

HANDLE StartProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& directory,
                    const std::wstring& desktop, bool inheritHandles, const std::wstring& environment)
{
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    std::wstring desktopName = desktop;
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    startupInfo.lpDesktop = desktop.empty() ? nullptr : desktopName.data();
    PROCESS_INFORMATION process = {};
    std::wstring environmentBlock = environment;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                        environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : environmentBlock.data(),
                        directory.empty() ? nullptr : directory.c_str(), &startupInfo, &process))
        throw std::runtime_error("cannot start " + Utf8(program) + " (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    return process.hProcess;
}

namespace {

// The head of an entry of the system's process list (NtQuerySystemInformation's
// SystemProcessInformation), as far as it is read here.
struct ProcessListEntry {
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
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return false;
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
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT && ListedCpuTime(GetProcessId(process), cpu);
}

ULONGLONG CpuTimeOf(HANDLE process)
{
    ULONGLONG cpu = 0;
    return RunningCpuTime(process, cpu) ? cpu : TimesOf(process).cpu;
}

ULONGLONG SystemTimeNow()
{
    // The precise clock where the system has it (Windows 8 on): the coarse one moves in steps of
    // the timer tick, some 15.6 ms, as coarse as the 10 ms intervals the cases time.
    using ReadClock = VOID(WINAPI*)(LPFILETIME);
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

struct RunningProcess {
    DWORD id;
    DWORD parent;
    ULONGLONG created;  // 0 where it cannot be read
};

std::vector<RunningProcess> RunningProcesses()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no process snapshot");
    std::vector<RunningProcess> processes;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        RunningProcess process{entry.th32ProcessID, entry.th32ParentProcessID, 0};
        if (HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            FILETIME created, ended, kernel, user;
            if (GetProcessTimes(handle, &created, &ended, &kernel, &user))
                process.created = Units(created);
            CloseHandle(handle);
        }
        processes.push_back(process);
    }
    CloseHandle(snapshot);
    return processes;
}


using ProcessTree = std::vector<std::pair<DWORD, ULONGLONG>>;  // ids and start times, the root first

// Adds to the tree the running processes that its members started, and theirs. A member stays
// one after it has ended, so that what it started is still found.
void Grow(ProcessTree& tree, const std::vector<RunningProcess>& running)
{
    for (std::size_t parent = 0; parent < tree.size(); ++parent) {
        for (const RunningProcess& process : running) {
            // A child starts after its parent; an older process of that parent id is another's.
            if (process.parent != tree[parent].first || process.created < tree[parent].second ||
                process.id == tree[0].first)
                continue;
            bool known = false;
            for (auto& member : tree) {
                if (member.first != process.id)
                    continue;
                known = true;
                // Seen first while it was being made, before its start time could be read.
                if (member.second == 0)
                    member.second = process.created;
            }
            if (!known)
                tree.emplace_back(process.id, process.created);
        }
    }
}

// The members but the root that run now.
std::vector<DWORD> Running(const ProcessTree& tree, const std::vector<RunningProcess>& running)
{
    std::vector<DWORD> members;
    for (std::size_t member = 1; member < tree.size(); ++member) {
        for (const RunningProcess& process : running) {
            if (process.id == tree[member].first && process.created == tree[member].second)
                members.push_back(process.id);
        }
    }
    return members;
}

}  // namespace

int ProcessesRunning(const std::wstring& path)
{
    int running = 0;
    for (const RunningProcess& process : RunningProcesses()) {
        if (lstrcmpiW(ImageOf(process.id).c_str(), path.c_str()) == 0)
            ++running;
    }
    return running;
}

HANDLE OpenRunningProcess(const std::wstring& path)
{
    for (const RunningProcess& process : RunningProcesses()) {
        if (lstrcmpiW(ImageOf(process.id).c_str(), path.c_str()) == 0)
            return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process.id);
    }
    return nullptr;
}

std::vector<DWORD> DescendantsOf(DWORD processId, ULONGLONG created)
{
    const std::vector<RunningProcess> running = RunningProcesses();
    ProcessTree tree{{processId, created}};
    Grow(tree, running);
    return Running(tree, running);
}

void EndDescendantsOf(DWORD processId, ULONGLONG created)
{
    ProcessTree tree{{processId, created}};
    // Rounds for as long as a minute, not a count of them: on a busy machine a chain that starts
    // a copy of itself at once can keep pace with its ending for many rounds.
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < 60000) {
        const std::vector<RunningProcess> running = RunningProcesses();
        Grow(tree, running);
        const std::vector<DWORD> members = Running(tree, running);
        if (members.empty()) {
            // A few more looks a moment apart: a start under way as its parent was ended shows
            // only then, later still on a busy machine.
            bool none = true;
            for (int look = 0; look < 3 && none; ++look) {
                Sleep(100);
                const std::vector<RunningProcess> later = RunningProcesses();
                Grow(tree, later);
                none = Running(tree, later).empty();
            }
            if (none)
                return;
            continue;
        }
        for (const DWORD member : members) {
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, member)) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 1000);
                CloseHandle(process);
            }
        }
    }
}

std::wstring ImageOf(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return L"";
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    const bool read = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    return read ? std::wstring(image, size) : L"";
}
