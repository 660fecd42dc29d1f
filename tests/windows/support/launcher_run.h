// Starts the launcher as a user would and watches it to its end, reading and dismissing
// the error box if it shows one.
#pragma once

#include "box_reader_protocol.h"
#include "package_folder.h"

#include <windows.h>

#include <functional>
#include <string>

struct LauncherRun {
    DWORD exitCode;
    bool boxShown;
    std::wstring boxCaption;  // read through the wide API
    std::wstring boxText;     // read through the wide API
    // "error", "warning", "information" or "question" for the system's icon it shows where
    // the system lets another process tell (Windows), "icon" for one it shows where it does not
    // (Wine), "none" without one
    std::wstring boxIcon;
    std::wstring boxButtons;  // the control IDs of its visible buttons, in order, space-separated
    std::string boxAnsiText;  // read through the ANSI API: bytes of the system's ANSI code page
    DWORD milliseconds;       // from its start to its end, wall time
    ULONGLONG endedAt;        // system time of its end, in 100 ns units (see processes.h)
};

// What the launcher is started with besides its arguments, for the cases that check what it
// passes on to the setup: an error mode of its own (a caller that set one), and the caller's
// inheritable handles; and an environment block of its own (see PackageFolder::SetupEnvironment),
// the caller's where empty.
struct LaunchConditions {
    bool ownErrorMode = false;
    UINT errorMode = 0;
    bool inheritHandles = false;
    std::wstring environment;
    // Called on the run's thread as soon as the launcher runs in its job, with its process
    // handle (all access), which is the run's: duplicate it to keep it past the call.
    std::function<void(HANDLE launcher)> started;
};

// Runs launcherPath with the arguments after its quoted path, in currentDirectory (the
// caller's own when empty). Each run has a desktop of its own, so that the windows and boxes
// of runs side by side (on threads of their own) never meet. The launcher runs in a job of its
// own, so that whatever it started (the setup, what the setup left running) is ended with the
// run. Throws when the launcher does not end within 90 s, or as soon as more processes have run
// in its job than a run has (the launcher started itself), or when its desktop can hold no
// window within 60 s (then the launcher is not started).
LauncherRun RunLauncher(const std::wstring& launcherPath, const std::wstring& arguments = L"",
                        const std::wstring& currentDirectory = L"", const LaunchConditions& conditions = {});
// Runs the package's launcher so, in the environment that hands its setup the options it was
// added with.
LauncherRun RunLauncher(const PackageFolder& package, const std::wstring& arguments = L"",
                        const std::wstring& currentDirectory = L"", LaunchConditions conditions = {});

