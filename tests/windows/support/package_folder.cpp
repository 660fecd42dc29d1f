#include "package_folder.h"

#include "files.h"
#include "stand_in_setup_protocol.h"

#include <windows.h>

std::string PackageFolder::CaseFolderFor(const std::string& caseName)
{
    return BuildFolder() + "\\e2e-work\\" + caseName;
}

PackageFolder::PackageFolder(const std::string& caseName, const std::string& folderName,
                             const std::string& launcherName)
    : caseFolder_(CaseFolderFor(caseName)),
      folder_(caseFolder_ + "\\" + folderName),
      launcher_(folder_ + "\\" + launcherName)
{
    CreateDirectoryA((BuildFolder() + "\\e2e-work").c_str(), nullptr);
    RemoveTree(caseFolder_);
    CreateFolderOrThrow(caseFolder_);
    CreateFolderOrThrow(folder_);
    CopyFileOrThrow(BuildFolder() + "\\launcher.exe", launcher_);
}

void PackageFolder::AddSetup(unsigned installerWindowMilliseconds) const
{
    CopyFileOrThrow(BuildFolder() + "\\stand_in_setup.exe", In("SETUP.EXE"));
    SetEnvironmentVariableA(SetupRecordVariable, SetupRecordPath().c_str());
    SetEnvironmentVariableA(SetupExitVariable, nullptr);
    const std::string installer = "\"" + BuildFolder() + "\\installer_window.exe\" " +
                                  std::to_string(installerWindowMilliseconds);
    SetEnvironmentVariableA(SetupHandOverVariable, installerWindowMilliseconds > 0 ? installer.c_str() : nullptr);
}
