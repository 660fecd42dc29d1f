#include "package_folder.h"

#include "files.h"
#include "stand_in_setup_protocol.h"
#include "text.h"
#include "work_area.h"

#include <windows.h>

namespace {

// Where the suite runs under two code pages side by side (as the build's tests do under Wine),
// the same case of each run has a folder of its own.
std::wstring WorkArea()
{
    return WorkBase() + L"\\e2e-work\\cp" + std::to_wstring(GetACP());
}

}  // namespace

std::wstring PackageFolder::CaseFolderFor(const std::string& caseName)
{
    return WorkArea() + L"\\" + FromUtf8(caseName);
}

PackageFolder::PackageFolder(const std::string& caseName, const std::wstring& folderName,
                             const std::wstring& launcherName)
    : caseFolder_(CaseFolderFor(caseName)),
      folder_(caseFolder_ + L"\\" + folderName),
      launcher_(folder_ + L"\\" + launcherName)
{
    CreateDirectoryW((WorkBase() + L"\\e2e-work").c_str(), nullptr);
    CreateDirectoryW(WorkArea().c_str(), nullptr);
    RemoveTree(caseFolder_);
    CreateFolderOrThrow(caseFolder_);
    CreateFolderOrThrow(folder_);
    CopyFileOrThrow(BuildFolder() + L"\\launcher.exe", launcher_);
}

void PackageFolder::AddSetup(unsigned installerWindowMilliseconds, unsigned runMilliseconds) const
{
    CopyFileOrThrow(BuildFolder() + L"\\stand_in_setup.exe", In(L"SETUP.EXE"));
    SetEnvironmentVariableW(SetupRecordVariable, SetupRecordPath().c_str());
    SetEnvironmentVariableW(SetupExitVariable, nullptr);
    const std::wstring installer = L"\"" + BuildFolder() + L"\\installer_window.exe\" " +
                                   std::to_wstring(installerWindowMilliseconds);
    SetEnvironmentVariableW(SetupHandOverVariable, installerWindowMilliseconds > 0 ? installer.c_str() : nullptr);
    const std::wstring runTime = std::to_wstring(runMilliseconds);
    SetEnvironmentVariableW(SetupRunTimeVariable, runMilliseconds > 0 ? runTime.c_str() : nullptr);
    SetEnvironmentVariableW(SetupMainThreadEndsVariable, nullptr);
    SetEnvironmentVariableW(SetupProbeHandleVariable, nullptr);
}
