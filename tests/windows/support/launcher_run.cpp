#include "launcher_run.h"

#include "files.h"

#include <stdexcept>

namespace {

constexpr DWORD LauncherTimeLimit = 90000;
constexpr DWORD ReaderFoundBox = 0;

HANDLE StartProcess(const std::string& application, std::string commandLine, const std::string& directory)
{
    STARTUPINFOA startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startupInfo, &process))
        throw std::runtime_error("cannot start " + application + " (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD WaitForExit(HANDLE process, const std::string& what)
{
    if (WaitForSingleObject(process, LauncherTimeLimit) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        CloseHandle(process);
        throw std::runtime_error(what + " did not end in time");
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return exitCode;
}

}  // namespace

LauncherRun RunLauncher(const std::string& launcherPath, const std::string& arguments,
                        const std::string& currentDirectory)
{
    std::string commandLine = "\"" + launcherPath + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;

    char temporaryFolder[MAX_PATH];
    char boxTextFile[MAX_PATH];
    GetTempPathA(MAX_PATH, temporaryFolder);
    GetTempFileNameA(temporaryFolder, "box", 0, boxTextFile);

    const DWORD started = GetTickCount();
    HANDLE launcher = StartProcess(launcherPath, commandLine, currentDirectory);
    const std::string reader = BuildFolder() + "\\message_box_reader.exe";
    HANDLE boxReader = StartProcess(
        reader, "\"" + reader + "\" " + std::to_string(GetProcessId(launcher)) + " \"" + boxTextFile + "\"", "");

    LauncherRun run{};
    run.exitCode = WaitForExit(launcher, "the launcher");
    run.milliseconds = GetTickCount() - started;
    run.boxShown = WaitForExit(boxReader, "the message box reader") == ReaderFoundBox;
    if (run.boxShown)
        run.boxText = ReadFileBytes(boxTextFile);
    DeleteFileA(boxTextFile);
    return run;
}
