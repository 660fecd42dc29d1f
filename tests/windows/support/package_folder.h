// The folder of an installation package, laid out afresh for one test case as a package
// author would: a copy of the launcher, and whatever the case puts beside it.
#pragma once

#include <string>

class PackageFolder {
public:
    // <build>\e2e-work\<caseName>: the case's own work area, emptied when a case starts.
    static std::string CaseFolderFor(const std::string& caseName);

    // Makes the package folder <case folder>\<folderName> (its name in the ANSI code page)
    // holding a copy of the launcher named launcherName.
    explicit PackageFolder(const std::string& caseName, const std::string& folderName = "package",
                           const std::string& launcherName = "launcher.exe");

    const std::string& CaseFolder() const { return caseFolder_; }
    const std::string& Folder() const { return folder_; }
    const std::string& Launcher() const { return launcher_; }
    std::string In(const std::string& name) const { return folder_ + "\\" + name; }
    // Where the stand-in setup writes its record, outside the package folder.
    std::string SetupRecordPath() const { return caseFolder_ + "\\setup-record.txt"; }

    // Puts the stand-in setup into the package as "SETUP.EXE", pointing its record here and
    // letting it end with status 0. With a window time, the setup hands over to an installer
    // that keeps its window up for that many milliseconds, and ends at once.
    void AddSetup(unsigned installerWindowMilliseconds = 0) const;

private:
    std::string caseFolder_;
    std::string folder_;
    std::string launcher_;
};
