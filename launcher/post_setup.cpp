#include "post_setup.h"

#include "launcher.h"
#include "paths.h"

void WaitForInstallerWindow()
{
    const DWORD setupEnded = GetTickCount();
    for (;;) {
        Sleep(WindowLookupInterval);
        if (FindWindowW(InstallerWindowClass, nullptr) != nullptr)
            return;
        // Unsigned 32-bit difference: right even when the tick counter wraps in between.
        if (GetTickCount() - setupEnded > WindowWaitLimit)
            return;
    }
}

void RemoveLeftoverFile(const WCHAR* modulePath, WCHAR* commandBuffer)
{
    ComposeLeftoverPath(modulePath, commandBuffer);
    for (;;) {
        Sleep(RemovalRetryInterval);
        if (DeleteFileW(commandBuffer))
            return;
        // Read before the attribute query, which may change it.
        const DWORD error = GetLastError();
        // A file that is merely in use, such as a program of that name still running, is
        // retried until it is released. Nothing there, a folder, a read-only file, or a
        // deletion that fails for another reason (a write-protected stick, a medium gone)
        // would never give way, and must not hold the invisible launcher forever.
        const DWORD attributes = GetFileAttributesW(commandBuffer);
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            return;
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)
            return;
    }
}
