// The launcher: start the package's setup from the own folder, wait for it, tidy up after it.
#include "dll_search.h"
#include "launcher.h"
#include "paths.h"
#include "post_setup.h"

#include <cstring>

// The one outcome of a run: empty means success, anything else is shown and fails the run.
char ErrorMessage[ErrorMessageSize];

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char modulePath[ModulePathBufferSize];
    char commandBuffer[CommandBufferSize];
    STARTUPINFOA startupInfo;
    PROCESS_INFORMATION processInformation;

    RestrictDllSearchToSystemFolder();

    if (GetModuleFileNameA(nullptr, modulePath, ModulePathBufferSize) == 0) {
        std::strcpy(ErrorMessage, NoModulePathMessage);
        goto report;
    }
    // A path cut short at the end of the buffer may carry no NUL at all, so the NUL is
    // looked for only where an accepted path could have it.
    if (std::memchr(modulePath, '\0', MaxModulePathLength + 1) == nullptr) {
        std::strcpy(ErrorMessage, PathTooLongMessage);
        goto report;
    }

    ComposeSetupCommandLine(modulePath, commandBuffer);
    std::memset(&startupInfo, 0, sizeof startupInfo);
    startupInfo.cb = sizeof startupInfo;
    // A launcher named like the setup is the setup it would start: it would start itself,
    // and that one itself again, without end.
    if (IsNamedLikeTheSetup(modulePath) ||
        !CreateProcessA(nullptr, commandBuffer, nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                        nullptr, nullptr, &startupInfo, &processInformation)) {
        ErrorMessage[0] = '\0';
        std::strcat(ErrorMessage, ProcessStartFailedMessage);
        std::strcat(ErrorMessage, commandBuffer);
        goto report;
    }
    // Whatever the setup's own outcome, it is the setup's to report.
    WaitForSingleObject(processInformation.hProcess, INFINITE);
    WaitForInstallerWindow();
    RemoveLeftoverFile(modulePath, commandBuffer);

    ErrorMessage[0] = '\0';

report:
    if (ErrorMessage[0] != '\0') {
        MessageBoxA(nullptr, ErrorMessage, ErrorCaption, MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
