// Keeps two runs of the self-test kit out of one work folder: "run_lock.exe take <folder>" makes
// <folder>\run-tests.lock for the cmd.exe that started it (its process id and start time), and
// refuses, in one line, while another cmd.exe that still runs holds it; "run_lock.exe give
// <folder>" removes the lock that this cmd.exe holds. A lock of a run that was killed names a
// process that has gone (or another one started since), so the next run takes it over.
// cmd.exe has no lock of its own that Wine's cmd keeps as Windows' does (its "9>" redirection
// takes the standard output there).
// Exit status: 0 when done, 2 when another run holds the lock, 3 when the lock cannot be made.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int Held = 2;
constexpr int Unmade = 3;

struct Holder {
    DWORD processId = 0;
    unsigned long long started = 0;
};

unsigned long long StartTime(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return 0;
    FILETIME created, exited, kernel, user;
    DWORD exitCode = 0;
    unsigned long long started = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) && GetExitCodeProcess(process, &exitCode) &&
        exitCode == STILL_ACTIVE)
        started = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(process);
    return started;
}

// The cmd.exe that runs run-tests.cmd: the parent of this process.
Holder ThisRun()
{
    Holder holder;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return holder;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            holder.processId = entry.th32ParentProcessID;
            holder.started = StartTime(holder.processId);
            break;
        }
    }
    CloseHandle(snapshot);
    return holder;
}

enum class Lock { Unreadable, Garbled, Read };

Lock Read(const std::wstring& lock, Holder& holder)
{
    FILE* file = _wfopen(lock.c_str(), L"rb");
    if (file == nullptr)
        return Lock::Unreadable;
    unsigned long processId = 0;
    const bool read = std::fscanf(file, "%lu %llu", &processId, &holder.started) == 2;
    std::fclose(file);
    holder.processId = processId;
    return read ? Lock::Read : Lock::Garbled;
}

// Writes the holder into a new lock file; false where one is there already.
bool Create(const std::wstring& lock, const Holder& holder, bool replace)
{
    HANDLE file = CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%lu %llu\r\n", static_cast<unsigned long>(holder.processId),
                                     holder.started);
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    return wrote && written == static_cast<DWORD>(length);
}

bool Running(const Holder& holder)
{
    return holder.processId != 0 && holder.started != 0 && StartTime(holder.processId) == holder.started;
}

int Take(const std::wstring& folder, const std::wstring& lock)
{
    const Holder self = ThisRun();
    if (self.started == 0) {
        std::printf("run_lock.exe cannot tell which run of the kit this is (error %lu).\n", GetLastError());
        return Unmade;
    }
    if (Create(lock, self, false))
        return 0;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_SHARING_VIOLATION) {
        std::printf("run_lock.exe cannot write \"%ls\" (error %lu).\n", lock.c_str(), GetLastError());
        return Unmade;
    }
    // A lock that another run is writing cannot be opened for a moment: held, not stale. One that
    // a killed run left half written is stale.
    Holder other;
    const Lock read = Read(lock, other);
    if (read == Lock::Unreadable || (read == Lock::Read && Running(other))) {
        wchar_t fullPath[MAX_PATH];
        const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH, fullPath, nullptr);
        std::printf("Another run of the kit is using \"%ls\": wait until it has ended, or unpack the kit into "
                    "another folder to run it there at the same time.\n",
                    length > 0 && length < MAX_PATH ? fullPath : folder.c_str());
        return Held;
    }
    if (Create(lock, self, true))
        return 0;
    std::printf("run_lock.exe cannot write \"%ls\" (error %lu).\n", lock.c_str(), GetLastError());
    return Unmade;
}

int Give(const std::wstring& lock)
{
    const Holder self = ThisRun();
    Holder holder;
    if (Read(lock, holder) == Lock::Read && holder.processId == self.processId && holder.started == self.started)
        DeleteFileW(lock.c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || (std::wcscmp(argv[1], L"take") != 0 && std::wcscmp(argv[1], L"give") != 0)) {
        std::printf("usage: run_lock.exe take|give <folder>\n");
        return Unmade;
    }
    const std::wstring folder = argv[2];
    const std::wstring lock = folder + L"\\run-tests.lock";
    return std::wcscmp(argv[1], L"take") == 0 ? Take(folder, lock) : Give(lock);
}
