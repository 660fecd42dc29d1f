// The yardstick for the launcher's start: the least that any launcher of its kind can be. It
// finds its folder, starts the SETUP.EXE beside it as the launcher does and waits for it, and
// says so in a box when it cannot (which takes USER32, as the launcher's box does), with the
// launcher's imports and manifest and nothing else: no length check, no guard, no post-setup
// phase.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    WCHAR commandLine[MAX_PATH + 16] = L"\"";
    WCHAR* path = commandLine + 1;
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR* folderEnd = path;
    for (WCHAR* character = path; *character != L'\0'; ++character) {
        if (*character == L'\\')
            folderEnd = character + 1;
    }
    std::memcpy(folderEnd, L"SETUP.EXE\"", sizeof L"SETUP.EXE\"");
    STARTUPINFOW startupInfo;
    std::memset(&startupInfo, 0, sizeof startupInfo);
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                        &startupInfo, &process)) {
        MessageBoxW(nullptr, commandLine, nullptr, MB_OK | MB_ICONERROR);
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    return 0;
}
