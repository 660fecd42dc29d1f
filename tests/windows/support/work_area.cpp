/*
 * Takes the work base from the environment, else the build folder.
 */
#include "work_area.h"

#include "files.h"

#include <windows.h>

std::wstring WorkBase()
{
    wchar_t base[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(WorkBaseVariable, base, MAX_PATH);
    // An unset variable gives 0, one too long the size needed.
    return length > 0 && length < MAX_PATH ? std::wstring(base, length) : BuildFolder();
}
