// A test program whose one case passes but leaves a program running, outside any job of its own,
// planted into an unpacked self-test kit to show that the kit ends it and counts it as a failure.
#include "files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

TEST(PlantedLeftover, PassesButLeavesAProgramRunning)
{
    std::wstring commandLine = L"\"" + BuildFolder() + L"\\lingering_program.exe\" 600000";
    STARTUPINFOW startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
                               &process))
        << "error " << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
