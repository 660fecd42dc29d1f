// A launcher.exe whose refusal to start itself is broken, planted into an unpacked self-test kit
// to show that the kit contains it: it starts a copy of itself from its own folder, which does
// the same, without end, each waiting for the one it started.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path, length) + L"\"";
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
                        &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    return 0;
}
