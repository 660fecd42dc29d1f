#include "launcher_run.h"

#include "files.h"
#include "processes.h"

#include <stdexcept>

namespace {

constexpr DWORD LauncherTimeLimit = 90000;
constexpr DWORD ReaderFoundBox = 0;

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

LauncherRun RunLauncher(const std::string& launcherPath, const std::string& arguments,
                        const std::string& currentDirectory)
{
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
    HANDLE launcher = StartProgram(launcherPath, arguments, currentDirectory, desktopName);
    HANDLE boxReader = StartProgram(BuildFolder() + "\\message_box_reader.exe",
                                    std::to_string(GetProcessId(launcher)) + " \"" + boxTextFile + "\"", "",
                                    desktopName);

    LauncherRun run{};
    WaitOrThrow(launcher, "the launcher");
    run.milliseconds = GetTickCount() - started;
    run.endedAt = TimesOf(launcher).ended;
    run.exitCode = ExitCode(launcher);
    WaitOrThrow(boxReader, "the message box reader");
    run.boxShown = ExitCode(boxReader) == ReaderFoundBox;
    if (run.boxShown)
        run.boxText = ReadFileBytes(boxTextFile);
    DeleteFileA(boxTextFile);
    CloseDesktop(desktop);
    return run;
}
