#include "dll_search.h"

#include "platform.h"

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

void RestrictDllSearchToSystemFolder()
{
    // Looked up, not imported: an import the platform lacks would stop the launcher from
    // starting at all. KERNEL32 is always loaded, so asking for its handle loads nothing.
    const HMODULE kernel32 = GetModuleHandleW(TEXT("kernel32.dll"));
    if (kernel32 == nullptr)
        return;
    // Through the generic function pointer type, which converts to any other without a warning.
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories != nullptr)
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
