// Starts the launcher of a demo package and prints, as it happens, what a user cannot see:
// the setup starting and ending, the installer window, the leftover file going, the exit.
// Usage: package_observer <launcher path> <setup record path>
#include "files.h"
#include "processes.h"
#include "stand_in_setup_protocol.h"
#include "text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Set by wmain right before the launcher starts. Say prints the unsigned difference from it, which
// stays right when the tick counter wraps.
DWORD started;

void Say(const std::string& what)
{
    std::printf("%6lu ms  %s\n", static_cast<unsigned long>(GetTickCount() - started), what.c_str());
    // Flushed line by line: the C runtime may hold output back when it goes to a pipe or a file,
    // and the events would then not show as they happen.
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: package_observer <launcher path> <setup record path>\n");
        return 2;
    }
    const std::wstring launcherPath = argv[1];
    const std::wstring recordPath = argv[2];
    const std::wstring folder = launcherPath.substr(0, launcherPath.find_last_of(L'\\'));
    const std::wstring leftover = folder + L"\\_ISDEL.EXE";

    const std::wstring arguments = L"/these \"arguments are\" ignored";
    started = GetTickCount();
    const OwnedProcess launcher = [&] {
        try {
            return StartProgram(launcherPath, arguments);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            std::exit(1);
        }
    }();
    Say("launcher started as: \"" + Utf8(launcherPath) + "\" " + Utf8(arguments));

    bool setupSeen = false, setupEnded = false, windowUp = false, windowSeen = false;
    bool leftoverThere = PathExists(leftover);
    if (leftoverThere)
        Say("_ISDEL.EXE lies in the package folder");
    while (WaitForSingleObject(launcher.Get(), 5) == WAIT_TIMEOUT) {
        SetupRecord setup;
        if (!setupEnded && TryReadSetupRecord(recordPath, setup)) {
            if (!setupSeen) {
                setupSeen = true;
                Say("setup started with the command line: " + Utf8(setup.commandLine));
                Say("                 in the directory:  " + Utf8(setup.currentDirectory));
            }
            if (setup.ended) {
                setupEnded = true;
                Say("setup ended");
            }
        }
        const bool window = FindWindowW(InstallerWindowClass, nullptr) != nullptr;
        if (window != windowUp) {
            windowUp = window;
            windowSeen = windowSeen || window;
            Say(window ? "installer window is up" : "installer window is gone");
        }
        if (leftoverThere && !PathExists(leftover)) {
            leftoverThere = false;
            Say("_ISDEL.EXE removed");
        }
    }
    // The installer's window goes as its program ends, and the launcher ends a moment later,
    // once it has removed that program's file: often within one look, so what changed since the
    // last one is said as it is now.
    if (windowUp && FindWindowW(InstallerWindowClass, nullptr) == nullptr)
        Say("installer window is gone");
    DWORD exitCode = 0;
    GetExitCodeProcess(launcher.Get(), &exitCode);
    if (!windowSeen)
        Say("no installer window was seen");
    if (leftoverThere)
        Say(PathExists(leftover) ? "_ISDEL.EXE is still there" : "_ISDEL.EXE removed");
    Say("launcher ended with exit status " + std::to_string(exitCode));
    return 0;
}
