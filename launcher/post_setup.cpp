#include "post_setup.h"

#include "launcher.h"
#include "paths.h"

void WaitForInstallerWindow()
{
    const DWORD setupEnded = GetTickCount();
    for (;;) {
        Sleep(WindowLookupInterval);
        if (FindWindowA(InstallerWindowClass, nullptr) != nullptr)
            return;
        // Unsigned 32-bit difference: right even when the tick counter wraps in between.
        if (GetTickCount() - setupEnded > WindowWaitLimit)
            return;
    }
}

void RemoveLeftoverFile(const char* modulePath, char* commandBuffer)
{
    ComposeLeftoverPath(modulePath, commandBuffer);
    for (;;) {
        Sleep(RemovalRetryInterval);
        if (DeleteFileA(commandBuffer))
            return;
        // A file that is merely in use, such as a program of that name still running, is
        // retried until it is released. Nothing there, a folder, or a read-only file would
        // never give way, and must not hold the invisible launcher forever.
        const DWORD attributes = GetFileAttributesA(commandBuffer);
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            return;
    }
}
