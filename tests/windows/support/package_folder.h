// The folder of an installation package, laid out afresh for one test case as a package
// author would: a copy of the launcher, and whatever the case puts beside it.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// What the stand-in setup is to do (see stand_in_setup_protocol.h). With a window time, it hands
// over to an installer that keeps its window up for that many milliseconds; with a run time, it
// runs that long before it ends; without either, it ends at once.
struct SetupOptions {
    unsigned installerWindowMilliseconds = 0;
    unsigned runMilliseconds = 0;
    std::wstring exitStatus;         // decimal, or "crash"; 0 where empty
    bool mainThreadEnds = false;     // its main thread ends at once, another runs it on
    std::wstring installerArguments; // the installer's arguments in place of the window time
    HANDLE probeHandle = nullptr;    // a handle it writes ProbeText into, where it holds one
};

// The file the launcher deletes from its folder once the setup has ended.
constexpr wchar_t LeftoverName[] = L"_ISDEL.EXE";

class PackageFolder {
public:
    // <work base>\e2e-work\cp<ANSI code page>\<the case's folder name>: the case's own work area,
    // emptied when a case starts.
    static std::wstring CaseFolderFor(const std::string& caseName);

    // Makes the package folder <case folder>\<folderName> holding a copy of the launcher named
    // launcherName.
    explicit PackageFolder(const std::string& caseName, const std::wstring& folderName = L"package",
                           const std::wstring& launcherName = L"launcher.exe");

    const std::wstring& CaseFolder() const { return caseFolder_; }
    const std::wstring& Folder() const { return folder_; }
    const std::wstring& Launcher() const { return launcher_; }
    std::wstring In(const std::wstring& name) const { return folder_ + L"\\" + name; }
    std::wstring Leftover() const { return In(LeftoverName); }
    // The command line the launcher must start the package's setup with: its quoted path alone.
    std::wstring QuotedSetup() const { return L"\"" + In(L"SETUP.EXE") + L"\""; }
    // Where the stand-in setup writes its record, outside the package folder.
    std::wstring SetupRecordPath() const { return caseFolder_ + L"\\setup-record.txt"; }

    // Puts the stand-in setup into the package as "SETUP.EXE", its record pointed here and its
    // options kept for the runs, which hand them on in the launcher's environment.
    void AddSetup(const SetupOptions& options = {});
    // The command line that starts the installer stand-in with these arguments, as the setup's
    // hand-over names it.
    static std::wstring InstallerCommandLine(const std::wstring& arguments);

    // The environment to start the launcher (or the setup) with, as a block for CreateProcessW:
    // the process's own, with the setup's variables as the last AddSetup's options give them
    // (none before one).
    std::wstring SetupEnvironment() const;

private:
    // The setup's variables, by name; an empty value for one that is unset.
    std::vector<std::pair<std::wstring, std::wstring>> setupVariables_;
    std::wstring caseFolder_;
    std::wstring folder_;
    std::wstring launcher_;
};
