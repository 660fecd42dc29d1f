// The real launcher.exe, started as a user starts it from a package folder.
#include "case_name.h"
#include "cp932.h"
#include "files.h"
#include "launcher_run.h"
#include "package_folder.h"
#include "stand_in_setup_protocol.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

std::string QuotedSetupOf(const PackageFolder& package)
{
    return "\"" + package.In("SETUP.EXE") + "\"";
}

// A silent success that started the package's own setup by its quoted path alone.
void ExpectOwnSetupStartedSilently(const PackageFolder& package, const LauncherRun& run)
{
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << run.boxText;
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(setup.commandLine, QuotedSetupOf(package));
    EXPECT_EQ(setup.modulePath, package.In("SETUP.EXE"));
}

TEST(Launch, StartsTheQuotedSetupOfItsFolderAndEndsSilently)
{
    PackageFolder package(CaseName(), "My Package");
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package.Launcher()));
}

TEST(Launch, IgnoresItsArguments)
{
    PackageFolder package(CaseName());
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package.Launcher(), "a b \"c d\" /s"));
}

TEST(Launch, StartsItsOwnSetupFromAnotherCurrentDirectoryAndPassesThatDirectoryOn)
{
    PackageFolder package(CaseName());
    package.AddSetup();
    // A setup of the same name in the current directory must not be the one started.
    const std::string elsewhere = package.CaseFolder() + "\\elsewhere";
    CreateFolderOrThrow(elsewhere);
    CopyFileOrThrow(package.In("SETUP.EXE"), elsewhere + "\\SETUP.EXE");

    const LauncherRun run = RunLauncher(package.Launcher(), "", elsewhere);

    EXPECT_EQ(run.exitCode, 0u);
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(setup.modulePath, package.In("SETUP.EXE"));
    EXPECT_EQ(setup.commandLine, QuotedSetupOf(package));
    EXPECT_EQ(setup.currentDirectory, elsewhere);
}

class FailingSetup : public testing::TestWithParam<const char*> {};

// A setup that fails or crashes is followed like any other: the post-setup phase runs, and the
// launcher succeeds.
TEST_P(FailingSetup, IsNoFailureOfTheLauncher)
{
    PackageFolder package(CaseName());
    package.AddSetup();
    SetEnvironmentVariableA(SetupExitVariable, GetParam());
    WriteFileBytes(package.In("_ISDEL.EXE"), "leftover");

    const LauncherRun run = RunLauncher(package.Launcher());

    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(setup.ended, std::string(GetParam()) != "crash") << "the setup did not end as asked";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << run.boxText;
    EXPECT_FALSE(PathExists(package.In("_ISDEL.EXE"))) << "the post-setup phase did not run";
}

INSTANTIATE_TEST_SUITE_P(Statuses, FailingSetup, testing::Values("1", "1603", "crash"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("Status_") + info.param;
                         });

TEST(Launch, ReportsAMissingSetupWithItsQuotedPathAndLeavesTheFolderAlone)
{
    PackageFolder package(CaseName(), "no setup here");
    WriteFileBytes(package.In("_ISDEL.EXE"), "leftover");

    const LauncherRun run = RunLauncher(package.Launcher());

    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_TRUE(run.boxShown);
    EXPECT_EQ(run.boxText, Cp932("プロセスを起動できません - ") + QuotedSetupOf(package));
    EXPECT_TRUE(PathExists(package.In("_ISDEL.EXE")));
}

class ModulePathLength : public testing::TestWithParam<std::size_t> {};

TEST_P(ModulePathLength, DecidesWhetherTheSetupStarts)
{
    // Pad the package folder's name so that the launcher's own path has the exact length.
    const std::string launcherName = "launcher.exe";
    const std::size_t fixed = PackageFolder::CaseFolderFor(CaseName()).size() + 2 + launcherName.size();
    ASSERT_LT(fixed, GetParam()) << "the folder of the test programs is too deep for a launcher path of "
                                 << GetParam() << " bytes: unpack the kit, or build, in a shorter path";
    PackageFolder package(CaseName(), std::string(GetParam() - fixed, 'p'), launcherName);
    ASSERT_EQ(package.Launcher().size(), GetParam());
    package.AddSetup();

    const LauncherRun run = RunLauncher(package.Launcher());

    if (GetParam() <= 250) {
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(run.boxShown) << run.boxText;
        EXPECT_EQ(ReadSetupRecord(package.SetupRecordPath()).commandLine, QuotedSetupOf(package));
    } else {
        EXPECT_EQ(run.exitCode, 1u);
        ASSERT_TRUE(run.boxShown);
        EXPECT_EQ(run.boxText, Cp932("パス名が長すぎます"));
        EXPECT_FALSE(PathExists(package.SetupRecordPath())) << "the setup was started";
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ModulePathLength, testing::Values(250, 251));

TEST(Launch, KeepsDoubleByteCharactersWholeInItsPath)
{
    ASSERT_EQ(GetACP(), 932u) << "these paths need the ANSI code page 932";
    // "ソ" (0x83 0x5C) and "表" (0x95 0x5C) end in a byte equal to '\'. In the launcher's own
    // name such a byte would cut the folder prefix inside the character.
    PackageFolder package(CaseName(), Cp932("ソフト表"), Cp932("表ソ.exe"));
    package.AddSetup();

    ExpectOwnSetupStartedSilently(package, RunLauncher(package.Launcher()));
}

}  // namespace
