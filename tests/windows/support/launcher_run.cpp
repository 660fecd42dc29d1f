#include "launcher_run.h"

#include "files.h"

#include <stdexcept>

namespace {

constexpr DWORD LauncherTimeLimit = 90000;
constexpr DWORD ReaderFoundBox = 0;

ULONGLONG FromFileTime(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

HANDLE StartProcess(const std::string& application, std::string commandLine, const std::string& directory,
                    std::string desktop)
{
    STARTUPINFOA startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    startupInfo.lpDesktop = desktop.data();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startupInfo, &process))
        throw std::runtime_error("cannot start " + application + " (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    return process.hProcess;
}

void WaitOrThrow(HANDLE process, const std::string& what)
{
    if (WaitForSingleObject(process, LauncherTimeLimit) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        CloseHandle(process);
        throw std::runtime_error(what + " did not end in time");
    }
}

DWORD ExitCode(HANDLE process)
{
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return exitCode;
}

}  // namespace

ULONGLONG SystemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

ULONGLONG ProcessEndTime(HANDLE process)
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        throw std::runtime_error("no process times");
    return FromFileTime(ended);
}

LauncherRun RunLauncher(const std::string& launcherPath, const std::string& arguments,
                        const std::string& currentDirectory)
{
    std::string commandLine = "\"" + launcherPath + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;

    static int runs = 0;
    const std::string desktopName =
        "launcher-run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
    HDESK desktop = CreateDesktopA(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr)
        throw std::runtime_error("cannot create a desktop (error " + std::to_string(GetLastError()) + ")");

    char temporaryFolder[MAX_PATH];
    char boxTextFile[MAX_PATH];
    GetTempPathA(MAX_PATH, temporaryFolder);
    GetTempFileNameA(temporaryFolder, "box", 0, boxTextFile);

    const DWORD started = GetTickCount();
    HANDLE launcher = StartProcess(launcherPath, commandLine, currentDirectory, desktopName);
    const std::string reader = BuildFolder() + "\\message_box_reader.exe";
    HANDLE boxReader = StartProcess(
        reader, "\"" + reader + "\" " + std::to_string(GetProcessId(launcher)) + " \"" + boxTextFile + "\"", "",
        desktopName);

    LauncherRun run{};
    WaitOrThrow(launcher, "the launcher");
    run.milliseconds = GetTickCount() - started;
    run.endedAt = ProcessEndTime(launcher);
    run.exitCode = ExitCode(launcher);
    WaitOrThrow(boxReader, "the message box reader");
    run.boxShown = ExitCode(boxReader) == ReaderFoundBox;
    if (run.boxShown)
        run.boxText = ReadFileBytes(boxTextFile);
    DeleteFileA(boxTextFile);
    CloseDesktop(desktop);
    return run;
}
