#include "processes.h"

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
