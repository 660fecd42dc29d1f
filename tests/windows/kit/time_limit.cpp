// Runs one test program of the self-test kit with a time limit, so that no fault (a case that
// hangs, a chain of processes) holds the kit for ever: "time_limit.exe <seconds> <program>
// [arguments...]" starts the rest of its own command line as it stands and, where the program
// has not ended within the seconds, says so in one line and ends it; the kit counts a program
// without a report as failed. (What its cases started runs in the cases' jobs, which end with
// the program.)
// Exit status: the program's; 1 where it was ended, could not start, or the seconds are no number.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The command line after the first `count` arguments, as it stands (quotes and all).
const wchar_t* After(const wchar_t* commandLine, int count)
{
    const wchar_t* at = commandLine;
    for (int argument = 0; argument < count; ++argument) {
        while (*at == L' ' || *at == L'\t')
            ++at;
        for (bool quoted = false; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at) {
            if (*at == L'"')
                quoted = !quoted;
        }
    }
    while (*at == L' ' || *at == L'\t')
        ++at;
    return at;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t* end = nullptr;
    const unsigned long seconds = argc > 2 ? std::wcstoul(argv[1], &end, 10) : 0;
    if (argc < 3 || end == argv[1] || *end != L'\0' || seconds == 0 || seconds > 86400) {
        std::printf("usage: time_limit.exe <seconds, 1 to 86400> <program> [arguments...]\n");
        return 1;
    }
    std::wstring commandLine = After(GetCommandLineW(), 2);
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
                        &process)) {
        std::printf("%ls could not start (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.hProcess, seconds * 1000) == WAIT_TIMEOUT) {
        std::printf("%ls did not end within %lu s: ended\n", argv[2], seconds);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
