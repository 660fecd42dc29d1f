#include "package_folder.h"

#include "files.h"
#include "stand_in_setup_protocol.h"
#include "text.h"
#include "work_area.h"

#include <windows.h>

#include <cwchar>

namespace {

// Where the suite runs under two code pages side by side (as the build's tests do under Wine),
// the same case of each run has a folder of its own.
std::wstring WorkArea()
{
    return WorkBase() + L"\\" + WorkFolderName + L"\\cp" + std::to_wstring(GetACP());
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
    CreateDirectoryW((WorkBase() + L"\\" + WorkFolderName).c_str(), nullptr);
    CreateDirectoryW(WorkArea().c_str(), nullptr);
    RemoveTree(caseFolder_);
    CreateFolderOrThrow(caseFolder_);
    CreateFolderOrThrow(folder_);
    CopyFileOrThrow(BuildFolder() + L"\\launcher.exe", launcher_);
}

std::wstring PackageFolder::InstallerCommandLine(const std::wstring& arguments)
{
    return L"\"" + BuildFolder() + L"\\installer_window.exe\" " + arguments;
}

void PackageFolder::AddSetup(const SetupOptions& options)
{
    CopyFileOrThrow(BuildFolder() + L"\\stand_in_setup.exe", In(L"SETUP.EXE"));
    // Explicit arguments win over the window time: with no arguments and 1500 milliseconds this is
    // "1500", and with neither it is empty, so no hand-over is set.
    const std::wstring installerArguments = !options.installerArguments.empty() ? options.installerArguments
                                            : options.installerWindowMilliseconds > 0
                                                ? std::to_wstring(options.installerWindowMilliseconds)
                                                : L"";
    // The whole list is replaced, so nothing of an earlier call remains. Unset options keep their
    // names with an empty value, which lets SetupEnvironment drop an inherited variable of that
    // name.
    setupVariables_ = {
        {SetupRecordVariable, SetupRecordPath()},
        {SetupExitVariable, options.exitStatus},
        {SetupHandOverVariable, installerArguments.empty() ? L"" : InstallerCommandLine(installerArguments)},
        {SetupRunTimeVariable, options.runMilliseconds > 0 ? std::to_wstring(options.runMilliseconds) : L""},
        {SetupMainThreadEndsVariable, options.mainThreadEnds ? L"1" : L""},
        {SetupProbeHandleVariable, options.probeHandle != nullptr
                                       ? std::to_wstring(reinterpret_cast<ULONG_PTR>(options.probeHandle))
                                       : L""},
    };
}

std::wstring PackageFolder::SetupEnvironment() const
{
    std::wstring block;
    const LPWCH own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        bool setupVariable = false;
        // The name must be followed directly by "=", and case is ignored: for a variable ABC,
        // "abc=1" matches, but "ABCD=1" does not, since its fourth character is D.
        for (const auto& variable : setupVariables_)
            setupVariable = setupVariable || (text.size() > variable.first.size() && text[variable.first.size()] == L'=' &&
                                              CompareStringOrdinal(text.c_str(), static_cast<int>(variable.first.size()),
                                                                   variable.first.c_str(), -1, TRUE) == CSTR_EQUAL);
        if (!setupVariable)
            block += text + L'\0';
    }
    FreeEnvironmentStringsW(own);
    for (const auto& variable : setupVariables_) {
        if (!variable.second.empty())
            block += variable.first + L"=" + variable.second + L'\0';
    }
    // A further null ends the block after the last entry's own terminator.
    return block + L'\0';
}
