#include "processes.h"

#include "text.h"

#include <tlhelp32.h>

#include <stdexcept>
#include <string>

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

std::vector<ListedProcess> ListedProcesses()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no process snapshot");
    std::vector<ListedProcess> processes;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        ListedProcess process{entry.th32ProcessID, entry.th32ParentProcessID, 0};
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

}  // namespace

int ProcessesRunning(const std::wstring& path)
{
    int running = 0;
    for (const ListedProcess& process : ListedProcesses()) {
        if (lstrcmpiW(ImageOf(process.id).c_str(), path.c_str()) == 0)
            ++running;
    }
    return running;
}

HANDLE OpenRunningProcess(const std::wstring& path)
{
    for (const ListedProcess& process : ListedProcesses()) {
        if (lstrcmpiW(ImageOf(process.id).c_str(), path.c_str()) == 0)
            return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process.id);
    }
    return nullptr;
}

bool StartedBy(const ListedProcess& process, const TreeMember& member)
{
    return process.parent == member.id && process.id != member.id && process.created != 0 &&
           process.created >= member.created && (member.ended == 0 || process.created <= member.ended);
}

ProcessTree::ProcessTree(HANDLE root)
{
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), root, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw std::runtime_error("cannot hold the process of a tree (error " + std::to_string(GetLastError()) + ")");
    members_.push_back({{GetProcessId(root), TimesOf(root).created, 0}, own});
}

ProcessTree::~ProcessTree()
{
    for (const Held& held : members_)
        CloseHandle(held.handle);
}

std::vector<DWORD> ProcessTree::Look()
{
    const std::vector<ListedProcess> listed = ListedProcesses();
    // Ends first, then what started: a process that started after its parent's end is not its.
    for (Held& held : members_) {
        if (held.member.ended == 0 && WaitForSingleObject(held.handle, 0) == WAIT_OBJECT_0)
            held.member.ended = TimesOf(held.handle).ended;
    }
    for (std::size_t parent = 0; parent < members_.size(); ++parent) {
        for (const ListedProcess& process : listed) {
            if (!StartedBy(process, members_[parent].member))
                continue;
            bool known = false;
            for (const Held& held : members_)
                known = known || (held.member.id == process.id && held.member.created == process.created);
            if (known)
                continue;
            HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                        process.id);
            if (handle == nullptr)
                continue;  // it has gone already
            ProcessTimes times{};
            try {
                times = TimesOf(handle);
            } catch (const std::exception&) {
                CloseHandle(handle);
                continue;
            }
            if (times.created != process.created) {
                CloseHandle(handle);  // another process under that id by now
                continue;
            }
            members_.push_back({{process.id, process.created, 0}, handle});
        }
    }
    std::vector<DWORD> running;
    for (std::size_t member = 1; member < members_.size(); ++member) {
        if (WaitForSingleObject(members_[member].handle, 0) == WAIT_TIMEOUT)
            running.push_back(members_[member].member.id);
    }
    return running;
}

void ProcessTree::EndMembers()
{
    // Rounds for as long as a minute, not a count of them: on a busy machine a chain that starts
    // a copy of itself at once can keep pace with its ending for many rounds.
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < 60000) {
        if (Look().empty()) {
            // A few more looks a moment apart: a start under way as its parent was ended shows
            // only then, later still on a busy machine.
            bool none = true;
            for (int look = 0; look < 3 && none; ++look) {
                Sleep(100);
                none = Look().empty();
            }
            if (none)
                return;
        }
        for (std::size_t member = 1; member < members_.size(); ++member) {
            if (WaitForSingleObject(members_[member].handle, 0) == WAIT_TIMEOUT) {
                TerminateProcess(members_[member].handle, 1);
                WaitForSingleObject(members_[member].handle, 1000);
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
