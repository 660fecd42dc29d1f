// Starts the launcher as a user would and watches it to its end, reading and dismissing
// the error box if it shows one.
#pragma once

#include <windows.h>

#include <string>

struct LauncherRun {
    DWORD exitCode;
    bool boxShown;
    std::string boxText;  // as code page 932 bytes
    DWORD milliseconds;   // from its start to its end, wall time
    ULONGLONG endedAt;    // system time of its end, in 100 ns units (see processes.h)
};

// Runs launcherPath with the arguments after its quoted path, in currentDirectory (the
// caller's own when empty). Each run has a desktop of its own, so that the windows and boxes
// of runs side by side never meet. Throws when the launcher does not end within 90 s.
LauncherRun RunLauncher(const std::string& launcherPath, const std::string& arguments = "",
                        const std::string& currentDirectory = "");
