// The yardstick for the launcher's CPU time: a GUI program that loads what the launcher loads
// (KERNEL32, USER32, the C runtime), asks USER32 one thing and ends, doing nothing else.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return FindWindowW(L"InstallShield_Win", nullptr) != nullptr ? 1 : 0;
}
