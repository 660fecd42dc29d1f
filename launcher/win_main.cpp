// The launcher: start the package's setup from the own folder, wait for it, tidy up after it.
#include "dll_search.h"
#include "launcher.h"
#include "paths.h"
#include "post_setup.h"

#include <cstring>

// The one outcome of a run: empty means success, anything else is shown and fails the run.
WCHAR ErrorMessage[ErrorMessageSize];

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    WCHAR modulePath[ModulePathBufferSize];
    WCHAR commandBuffer[CommandBufferSize];
    DWORD modulePathLength;
    STARTUPINFOW startupInfo;
    PROCESS_INFORMATION processInformation;

    RestrictDllSearchToSystemFolder();

    // The wide own path names the real file whatever its folder is called; through the ANSI
    // code page, a name it cannot hold would come back with '?' for its letters.
    modulePathLength = GetModuleFileNameW(nullptr, modulePath, ModulePathBufferSize);
    if (modulePathLength == 0) {
        CopyText(ErrorMessage, NoModulePathMessage);
        goto report;
    }
    // A path cut short at the end of the buffer, with a NUL or without one, comes back as
    // long as the buffer: longer than any accepted path.
    if (modulePathLength > MaxModulePathLength) {
        CopyText(ErrorMessage, PathTooLongMessage);
        goto report;
    }

    ComposeSetupCommandLine(modulePath, commandBuffer);
    std::memset(&startupInfo, 0, sizeof startupInfo);
    startupInfo.cb = sizeof startupInfo;
    // A launcher named like the setup is the setup it would start: it would start itself,
    // and that one itself again, without end. (CreateProcessW may write into the command
    // line while it works, but gives it back as it was.)
    if (IsNamedLikeTheSetup(modulePath) ||
        !CreateProcessW(nullptr, commandBuffer, nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                        nullptr, nullptr, &startupInfo, &processInformation)) {
        CopyText(CopyText(ErrorMessage, ProcessStartFailedMessage), commandBuffer);
        goto report;
    }
    // Whatever the setup's own outcome, it is the setup's to report.
    WaitForSingleObject(processInformation.hProcess, INFINITE);
    WaitForInstallerWindow();
    RemoveLeftoverFile(modulePath, commandBuffer);

    ErrorMessage[0] = TEXT('\0');

report:
    if (ErrorMessage[0] != TEXT('\0')) {
        MessageBoxW(nullptr, ErrorMessage, ErrorCaption, MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
