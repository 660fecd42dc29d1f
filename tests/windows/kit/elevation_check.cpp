// Tells the self-test kit whether it may start the launcher: a launcher that asks for elevation
// cannot be started by a process that is not elevated.
// Exit status: 0 when this process runs elevated, 1 when it does not or cannot tell.
#include <windows.h>

int main()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 1;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated ? 0 : 1;
}
