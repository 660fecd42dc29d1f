// The yardstick for the launcher's start: the least that any launcher of its kind can be. It
// finds its folder (stepping over double-byte characters, which takes USER32), starts the
// SETUP.EXE beside it as the launcher does and waits for it, with the launcher's imports and
// manifest and nothing else: no length check, no message, no guard, no post-setup phase.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char commandLine[MAX_PATH + 16] = "\"";
    char* path = commandLine + 1;
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* folderEnd = path;
    for (char* character = path; *character != '\0'; character = CharNextA(character)) {
        if (*character == '\\')
            folderEnd = character + 1;
    }
    std::strcpy(folderEnd, "SETUP.EXE\"");
    STARTUPINFOA startupInfo;
    std::memset(&startupInfo, 0, sizeof startupInfo);
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                        &startupInfo, &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    return 0;
}
