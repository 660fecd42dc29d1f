// How a test talks to the stand-in "SETUP.EXE": through the environment, which the launcher
// passes on to the setup unchanged.
#pragma once

// Where the stand-in writes its record, one line each, as UTF-8: its command line, its current
// directory, its own path, the performance counter when it began running, its error mode in
// decimal; then a line "ended <system time> <1 or 0> <words>" just before it ends (unless it
// crashes): the time in 100 ns units, on the clock of GetProcessTimes, the installer's window then
// (an InstallerWindowAtTheEnd in decimal; up means a visible window of its class, the installer's
// own), and what became of the hand-over and, where the window was not up, of the installer.
constexpr wchar_t SetupRecordVariable[] = L"STAND_IN_SETUP_RECORD";
// The exit status it ends with, in decimal, or "crash" for an access violation.
constexpr wchar_t SetupExitVariable[] = L"STAND_IN_SETUP_EXIT";
// A command line the stand-in starts and does not wait for, but until a window of the installer's
// class is up (for at most 30 s), as a bootstrap hands over to the installer proper: how a test
// brings up an installer window.
constexpr wchar_t SetupHandOverVariable[] = L"STAND_IN_SETUP_HAND_OVER";
constexpr wchar_t InstallerWindowClass[] = L"InstallShield_Win";
// The installer stand-in's status where the system gave it no window, and the words with which
// the setup's record then begins what became of the hand-over.
constexpr unsigned InstallerGivenNoWindowStatus = 3;
constexpr char InstallerGivenNoWindow[] = "the system gave the installer no window";
// The installer's window at the setup's end. Where the system gave the installer none, a run timed
// the machine, not the launcher.
enum class InstallerWindowAtTheEnd { NotUp = 0, Up = 1, SystemGaveNone = 2 };
// How many milliseconds the stand-in runs, after any hand-over, before it ends; 0 when unset.
constexpr wchar_t SetupRunTimeVariable[] = L"STAND_IN_SETUP_RUN_TIME";
// Set to anything, its main thread ends at once and another runs the stand-in to its end: the
// process goes on without the thread it was started with.
constexpr wchar_t SetupMainThreadEndsVariable[] = L"STAND_IN_SETUP_MAIN_THREAD_ENDS";
// A handle value, in decimal: the stand-in writes ProbeText into that handle, which reaches the
// test's pipe only where the stand-in holds the test's handle, inherited.
constexpr wchar_t SetupProbeHandleVariable[] = L"STAND_IN_SETUP_PROBE_HANDLE";
constexpr char ProbeText[] = "held by the setup";

#include <string>

struct SetupRecord {
    std::wstring commandLine;
    std::wstring currentDirectory;
    std::wstring modulePath;
    unsigned long long startedAt;  // QueryPerformanceCounter, comparable across processes
    unsigned errorMode;            // GetErrorMode as it began
    bool ended;
    unsigned long long endedAt;    // system time, 0 when it did not end
    InstallerWindowAtTheEnd installerWindow;
    std::string handOver;          // what became of the hand-over, in the stand-in's words
};

// Reads what the stand-in wrote; throws when it never ran.
SetupRecord ReadSetupRecord(const std::wstring& path);
// For watchers while the stand-in runs: false while there is no record to read yet.
bool TryReadSetupRecord(const std::wstring& path, SetupRecord& record);
