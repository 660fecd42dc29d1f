#include "launcher_run.h"

#include "files.h"
#include "processes.h"
#include "text.h"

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

LauncherRun RunLauncher(const std::wstring& launcherPath, const std::wstring& arguments,
                        const std::wstring& currentDirectory)
{
    static int runs = 0;
    const std::wstring desktopName =
        L"launcher-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
    HDESK desktop = CreateDesktopW(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr)
        throw std::runtime_error("cannot create a desktop (error " + std::to_string(GetLastError()) + ")");

    wchar_t temporaryFolder[MAX_PATH];
    wchar_t boxTextFile[MAX_PATH];
    GetTempPathW(MAX_PATH, temporaryFolder);
    GetTempFileNameW(temporaryFolder, L"box", 0, boxTextFile);

    const DWORD started = GetTickCount();
    HANDLE launcher = StartProgram(launcherPath, arguments, currentDirectory, desktopName);
    HANDLE boxReader = StartProgram(BuildFolder() + L"\\message_box_reader.exe",
                                    std::to_wstring(GetProcessId(launcher)) + L" \"" + boxTextFile + L"\"", L"",
                                    desktopName);

    LauncherRun run{};
    WaitOrThrow(launcher, "the launcher");
    run.milliseconds = GetTickCount() - started;
    run.endedAt = TimesOf(launcher).ended;
    run.exitCode = ExitCode(launcher);
    WaitOrThrow(boxReader, "the message box reader");
    run.boxShown = ExitCode(boxReader) == ReaderFoundBox;
    if (run.boxShown) {
        const BoxReading reading = BoxReadingOf(ReadFileBytes(boxTextFile));
        run.boxCaption = reading.caption;
        run.boxText = reading.text;
        run.boxAnsiText = reading.ansiText;
    }
    DeleteFileW(boxTextFile);
    CloseDesktop(desktop);
    return run;
}

std::string BoxReadingBytes(const BoxReading& reading)
{
    return Utf8(reading.caption) + "\n" + Utf8(reading.text) + "\n" + reading.ansiText;
}

BoxReading BoxReadingOf(const std::string& bytes)
{
    const std::size_t captionEnd = bytes.find('\n');
    const std::size_t textEnd = captionEnd == std::string::npos ? std::string::npos : bytes.find('\n', captionEnd + 1);
    if (textEnd == std::string::npos)
        throw std::runtime_error("the message box reader wrote no whole reading");
    return {FromUtf8(bytes.substr(0, captionEnd)), FromUtf8(bytes.substr(captionEnd + 1, textEnd - captionEnd - 1)),
            bytes.substr(textEnd + 1)};
}
