// A launcher.exe whose refusal to start itself is broken, planted into an unpacked self-test kit
// to show that the kit contains it: it starts a copy of itself from its own folder, which does
// the same, without end, each waiting for the one it started. Built with STARTS_ITSELF_ONCE,
// the copy starts the SETUP.EXE beside it instead: a run of one process more than a run has.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path, length) + L"\"";
#ifdef STARTS_ITSELF_ONCE
    if (std::wstring(GetCommandLineW()).find(L" --copy") != std::wstring::npos) {
        const std::wstring folder = std::wstring(path, length).substr(0, std::wstring(path, length).find_last_of(L'\\'));
        commandLine = L"\"" + folder + L"\\SETUP.EXE\"";
    } else {
        commandLine += L" --copy";
    }
#endif
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
                        &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    return 0;
}
