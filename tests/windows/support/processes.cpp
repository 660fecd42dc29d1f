#include "processes.h"

#include <tlhelp32.h>

#include <stdexcept>

namespace {

ULONGLONG Units(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

HANDLE StartProgram(const std::string& program, const std::string& arguments, const std::string& directory,
                    const std::string& desktop)
{
    std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    std::string desktopName = desktop;
    STARTUPINFOA startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    startupInfo.lpDesktop = desktop.empty() ? nullptr : desktopName.data();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startupInfo, &process))
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    return process.hProcess;
}

ProcessTimes TimesOf(HANDLE process)
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        throw std::runtime_error("no process times");
    return {Units(created), Units(ended), Units(kernel) + Units(user)};
}

ULONGLONG SystemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Units(now);
}

int ProcessesRunning(const std::string& path)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no process snapshot");
    int running = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            continue;
        char image[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameA(process, 0, image, &size) && lstrcmpiA(image, path.c_str()) == 0)
            ++running;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return running;
}
