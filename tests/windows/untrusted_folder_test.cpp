// The launcher runs elevated from a package folder that anyone could have filled: nothing that
// lies there may take it over or hold it.
#include "case_name.h"
#include "files.h"
#include "launcher_messages.h"
#include "launcher_run.h"
#include "package_folder.h"
#include "processes.h"
#include "run_expectations.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct PlantedDllCase {
    const char* name;
    const wchar_t* program;  // copied into the package folder and started as the launcher is
    bool guarded;
};

void PrintTo(const PlantedDllCase& planted, std::ostream* out) { *out << planted.name; }

class PlantedDll : public testing::TestWithParam<PlantedDllCase> {};

// The error box loads the theme DLL "uxtheme.dll" by name, and Windows looks for it in the
// program's folder first (Wine too, where its DllOverrides take that DLL natively first). The
// unguarded control shows that the planted DLL is really found there, so that its absence from
// the launcher means something.
TEST_P(PlantedDll, IsLoadedOnlyWithoutTheGuard)
{
    // The classic DLL search path is a list separated by ";": a program folder whose path holds
    // one is not searched (so Wine does), and the planted DLL cannot be staged there. Decided from
    // the name alone: a control that fails for any other reason still fails.
    const std::wstring caseFolder = PackageFolder::CaseFolderFor(CaseName());
    if (caseFolder.find(L';') != std::wstring::npos)
        GTEST_SKIP() << "the folder " << Utf8(caseFolder) << " holds a \";\", which keeps the DLL search out of it: "
                     << "a DLL planted there cannot be staged";
    PackageFolder package(CaseName(), L"downloaded package");  // no setup in it: the box comes up
    const std::wstring program = package.In(L"start.exe");
    CopyFileOrThrow(BuildFolder() + L"\\" + GetParam().program, program);
    CopyFileOrThrow(BuildFolder() + L"\\planted_dll.dll", package.In(L"uxtheme.dll"));
    const std::wstring marker = package.In(L"uxtheme.dll.loaded");

    const LauncherRun run = RunLauncher(program);

    ASSERT_TRUE(run.boxShown);
    EXPECT_EQ(run.exitCode, 1u);
    if (GetParam().guarded) {
        ExpectErrorBox(run, StartFailedText + package.QuotedSetup());
        EXPECT_FALSE(PathExists(marker)) << "the planted DLL was loaded into " << ReadFileBytes(marker);
    } else {
        EXPECT_TRUE(PathExists(marker)) << "the planted DLL was not found: the search is not the platform's";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantedDll,
                         testing::Values(PlantedDllCase{"Launcher", L"launcher.exe", true},
                                         PlantedDllCase{"UnguardedControl", L"unguarded_error_box.exe", false}),
                         [](const testing::TestParamInfo<PlantedDllCase>& info) { return std::string(info.param.name); });

class SetupsName : public testing::TestWithParam<const wchar_t*> {};

// Named "setup.exe" in any letter case, the launcher is the setup it would start (file names
// are the same in any case): it would start itself, and that one itself again, without end. It
// starts nothing and reports the setup as not started.
TEST_P(SetupsName, MakesTheLauncherStartNothingAndSaySo)
{
    PackageFolder package(CaseName(), L"package", GetParam());
    WriteFileBytes(package.Leftover(), "leftover");

    const LauncherRun run = RunLauncher(package);

    ExpectErrorBox(run, StartFailedText + package.QuotedSetup());
    EXPECT_EQ(ProcessesRunning(package.Launcher()), 0) << "a launcher it started is still running";
    EXPECT_TRUE(PathExists(package.Leftover()));
}

INSTANTIATE_TEST_SUITE_P(LetterCases, SetupsName, testing::Values(L"setup.exe", L"SETUP.EXE", L"Setup.Exe"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             return std::string(Utf8(info.param)).replace(5, 1, "_");
                         });

class NameLikeTheSetups : public testing::TestWithParam<const wchar_t*> {};

// Only the setup's own name is refused: a launcher named like it but not it (a language's setup,
// a doubled extension, a longer name) starts the setup as any other launcher does.
TEST_P(NameLikeTheSetups, IsNoneOfItsAndStartsTheSetup)
{
    PackageFolder package(CaseName(), L"package", GetParam());
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package));
}

INSTANTIATE_TEST_SUITE_P(Names, NameLikeTheSetups, testing::Values(L"setup.en.exe", L"setup.exe.exe", L"setupx.exe"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name = Utf8(info.param);
                             for (char& c : name)
                                 c = c == '.' ? '_' : c;
                             return name;
                         });

}  // namespace
