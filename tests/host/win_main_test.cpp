// The launcher's main routine on the simulated platform: what it asks of the platform, in
// what order and with what, and what it reports.
#include "cp932.h"
#include "launcher.h"
#include "run_launcher.h"
#include "simulation/simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the launcher asks first of all: the DLL search limited to the system folder.
const std::vector<std::string> DllGuard = {"GetModuleHandleA", "GetProcAddress", "SetDefaultDllDirectories"};

std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<std::string> Operations()
{
    std::vector<std::string> operations;
    for (const simulation::Call& call : simulation::Calls())
        operations.push_back(call.operation);
    return operations;
}

bool Called(const std::string& operation)
{
    for (const simulation::Call& call : simulation::Calls()) {
        if (call.operation == operation)
            return true;
    }
    return false;
}

// A module path of exactly `length` bytes in C:\, ending in "\l.exe".
std::string ModulePathOfLength(std::size_t length)
{
    const std::string fileName = "\\l.exe";
    return "C:\\" + std::string(length - 3 - fileName.size(), 'p') + fileName;
}

class Launcher : public testing::Test {
protected:
    void SetUp() override { simulation::Reset(); }
};

TEST_F(Launcher, StartsTheQuotedSetupOfItsFolderAndWaitsForItSilently)
{
    EXPECT_EQ(RunLauncher(), 0);

    const std::vector<std::string> launch =
        DllGuard + std::vector<std::string>{"GetModuleFileNameA", "CreateProcessA", "WaitForSingleObject"};
    const std::vector<std::string> operations = Operations();
    ASSERT_GE(operations.size(), launch.size());
    EXPECT_EQ(std::vector<std::string>(operations.begin(), operations.begin() + launch.size()), launch);
    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, "\"C:\\pkg\\SETUP.EXE\"");
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

TEST_F(Launcher, CallsThePlatformExactlyAsAGuiStubShould)
{
    ASSERT_EQ(RunLauncher(), 0);

    ASSERT_EQ(simulation::ModulePathRequests().size(), 1u);
    EXPECT_FALSE(simulation::ModulePathRequests()[0].moduleGiven);
    EXPECT_EQ(simulation::ModulePathRequests()[0].size, 260u);

    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    const simulation::ProcessCreation& creation = simulation::ProcessCreations()[0];
    EXPECT_FALSE(creation.applicationNameGiven);
    EXPECT_FALSE(creation.processAttributesGiven);
    EXPECT_FALSE(creation.threadAttributesGiven);
    EXPECT_EQ(creation.inheritHandles, FALSE);
    EXPECT_EQ(creation.creationFlags, 0x04000000u);
    EXPECT_FALSE(creation.environmentGiven);
    EXPECT_FALSE(creation.currentDirectoryGiven);
    EXPECT_TRUE(creation.processInformationGiven);
    // No show state, position or title: the setup starts with the platform's defaults.
    STARTUPINFOA expected;
    std::memset(&expected, 0, sizeof expected);
    expected.cb = sizeof expected;
    EXPECT_EQ(std::memcmp(&creation.startupInfo, &expected, sizeof expected), 0);

    ASSERT_EQ(simulation::Waits().size(), 1u);
    EXPECT_EQ(simulation::Waits()[0].handle, creation.processHandle);
    EXPECT_EQ(simulation::Waits()[0].milliseconds, 0xFFFFFFFFu);
}

struct DllGuardCase {
    const char* description;
    simulation::DllDirectories support;
    std::vector<std::string> guard;
};

void PrintTo(const DllGuardCase& guard, std::ostream* out) { *out << guard.description; }

class DllSearchGuard : public testing::TestWithParam<DllGuardCase> {};

// Before anything else, the DLL search is limited to the system folder, where the platform
// can; where it cannot, the launcher runs exactly as it would otherwise, and says nothing.
TEST_P(DllSearchGuard, ComesFirstAndNeverStopsTheLauncher)
{
    simulation::Reset();
    simulation::SetDllDirectories(GetParam().support);

    EXPECT_EQ(RunLauncher(), 0);

    const std::vector<simulation::Call>& calls = simulation::Calls();
    std::vector<std::string> guard;
    for (std::size_t i = 0; i < calls.size() && calls[i].operation != "GetModuleFileNameA"; ++i)
        guard.push_back(calls[i].operation + " " + calls[i].argument);
    EXPECT_EQ(guard, GetParam().guard);
    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, "\"C:\\pkg\\SETUP.EXE\"");
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

const std::vector<std::string> GuardLookup = {"GetModuleHandleA kernel32.dll",
                                              "GetProcAddress SetDefaultDllDirectories"};

INSTANTIATE_TEST_SUITE_P(
    Platforms, DllSearchGuard,
    testing::Values(DllGuardCase{"settable", simulation::DllDirectories::Settable,
                                 GuardLookup + std::vector<std::string>{"SetDefaultDllDirectories 2048"}},
                    DllGuardCase{"missing", simulation::DllDirectories::Missing, GuardLookup},
                    DllGuardCase{"failing", simulation::DllDirectories::Failing,
                                 GuardLookup + std::vector<std::string>{"SetDefaultDllDirectories 2048"}}),
    [](const testing::TestParamInfo<DllGuardCase>& info) { return std::string(info.param.description); });

struct OwnNameCase {
    const char* description;
    std::string fileName;
    bool isTheSetup;
};

void PrintTo(const OwnNameCase& name, std::ostream* out) { *out << name.description; }

class OwnName : public testing::TestWithParam<OwnNameCase> {};

// A launcher named like the setup would start itself, and that one itself, without end: it
// starts nothing and reports the setup as not started. Any other name starts the setup.
TEST_P(OwnName, DecidesWhetherTheSetupIsStarted)
{
    simulation::Reset();
    simulation::SetModulePath("C:\\My Package\\" + GetParam().fileName);
    simulation::AddFile("C:\\My Package\\_ISDEL.EXE");

    const int status = RunLauncher();

    if (GetParam().isTheSetup) {
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(Called("CreateProcessA"));
        ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
        EXPECT_EQ(simulation::MessageBoxes()[0].text,
                  Cp932("プロセスを起動できません - ") + "\"C:\\My Package\\SETUP.EXE\"");
        EXPECT_FALSE(Called("FindWindowA"));
        EXPECT_TRUE(simulation::FileExists("C:\\My Package\\_ISDEL.EXE"));
    } else {
        EXPECT_EQ(status, 0);
        ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
        EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, "\"C:\\My Package\\SETUP.EXE\"");
        EXPECT_TRUE(simulation::MessageBoxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OwnName,
    testing::Values(OwnNameCase{"upper_case", "SETUP.EXE", true}, OwnNameCase{"lower_case", "setup.exe", true},
                    OwnNameCase{"mixed_case", "Setup.Exe", true},
                    OwnNameCase{"double_extension", "setup.exe.exe", false},
                    OwnNameCase{"longer_in_front", "xSETUP.EXE", false},
                    OwnNameCase{"shorter", "SETUP.EX", false}, OwnNameCase{"numbered", "SETUP1.EXE", false},
                    OwnNameCase{"with_a_space", "Setup Launcher.exe", false},
                    // "セットアップ.exe": only its trail bytes are ASCII letters.
                    OwnNameCase{"double_byte", Cp932("セットアップ.exe"), false},
                    // The full-width letters "ＳＥＴＵＰ" are not the setup's name either.
                    OwnNameCase{"full_width", Cp932("ＳＥＴＵＰ.EXE"), false}),
    [](const testing::TestParamInfo<OwnNameCase>& info) { return std::string(info.param.description); });

TEST_F(Launcher, IgnoresItsArguments)
{
    char arguments[] = "a b \"c d\" /S";
    EXPECT_EQ(WinMain(reinterpret_cast<HINSTANCE>(0x400000), nullptr, arguments, 0), 0);
    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, "\"C:\\pkg\\SETUP.EXE\"");
}

TEST_F(Launcher, ReportsAMissingModulePath)
{
    simulation::FailModulePath();
    EXPECT_EQ(RunLauncher(), 1);

    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    EXPECT_EQ(simulation::MessageBoxes()[0].text, Cp932("プログラムファイル名を取得できません"));
    EXPECT_EQ(simulation::MessageBoxes()[0].text.size(), 36u);
    EXPECT_EQ(Operations(), (DllGuard + std::vector<std::string>{"GetModuleFileNameA", "MessageBoxA"}));
}

TEST_F(Launcher, ShowsEveryErrorInOneOwnerlessErrorBox)
{
    simulation::FailProcessCreation();
    EXPECT_EQ(RunLauncher(), 1);

    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    const simulation::MessageBox& box = simulation::MessageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, Cp932("エラー"));
    EXPECT_EQ(box.type, 0x00u | 0x10u);  // MB_OK with MB_ICONERROR
}

struct LengthCase {
    std::size_t length;
    simulation::CutShort cutShort;
    bool accepted;
};

void PrintTo(const LengthCase& length, std::ostream* out) { *out << length.length << " bytes"; }

class ModulePathLength : public testing::TestWithParam<LengthCase> {};

TEST_P(ModulePathLength, DecidesWhetherTheSetupStarts)
{
    simulation::Reset();
    const std::string modulePath = ModulePathOfLength(GetParam().length);
    simulation::SetModulePath(modulePath, GetParam().cutShort);

    const int status = RunLauncher();

    if (GetParam().accepted) {
        EXPECT_EQ(status, 0);
        ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
        EXPECT_EQ(simulation::ProcessCreations()[0].commandLine,
                  "\"" + modulePath.substr(0, modulePath.size() - 5) + "SETUP.EXE\"");
        EXPECT_TRUE(simulation::MessageBoxes().empty());
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(Called("CreateProcessA"));
        ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
        EXPECT_EQ(simulation::MessageBoxes()[0].text, Cp932("パス名が長すぎます"));
        EXPECT_EQ(simulation::MessageBoxes()[0].text.size(), 18u);
    }
}

// Paths of 260 bytes and more do not fit the buffer; the platform cuts them short, with or
// without a NUL, and ASan catches any look past the launcher's 260-byte buffer.
INSTANTIATE_TEST_SUITE_P(Cases, ModulePathLength,
                         testing::Values(LengthCase{20, simulation::CutShort::Terminated, true},
                                         LengthCase{249, simulation::CutShort::Terminated, true},
                                         LengthCase{250, simulation::CutShort::Terminated, true},
                                         LengthCase{251, simulation::CutShort::Terminated, false},
                                         LengthCase{259, simulation::CutShort::Terminated, false},
                                         LengthCase{260, simulation::CutShort::Terminated, false},
                                         LengthCase{400, simulation::CutShort::Terminated, false},
                                         LengthCase{260, simulation::CutShort::Unterminated, false},
                                         LengthCase{400, simulation::CutShort::Unterminated, false}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             const bool terminated = info.param.cutShort == simulation::CutShort::Terminated;
                             return std::to_string(info.param.length) + "Bytes" +
                                    (info.param.length < 260 ? "" : terminated ? "CutWithNul" : "CutWithoutNul");
                         });

TEST_F(Launcher, ReportsASetupThatCannotStartWithTheCommandLineTried)
{
    simulation::SetModulePath("C:\\My Package\\start.exe");
    simulation::FailProcessCreation();
    simulation::AddFile("C:\\My Package\\_ISDEL.EXE");

    EXPECT_EQ(RunLauncher(), 1);

    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    const std::string prefix = Cp932("プロセスを起動できません - ");
    EXPECT_EQ(prefix.size(), 27u);
    EXPECT_EQ(simulation::MessageBoxes()[0].text, prefix + "\"C:\\My Package\\SETUP.EXE\"");
    // No second attempt, no wait, and nothing touched in the folder.
    EXPECT_EQ(Operations(),
              (DllGuard + std::vector<std::string>{"GetModuleFileNameA", "CreateProcessA", "MessageBoxA"}));
    EXPECT_TRUE(simulation::FileExists("C:\\My Package\\_ISDEL.EXE"));
}

TEST_F(Launcher, EachRunReportsOnlyItsOwnOutcome)
{
    // A long message first, then a shorter one: nothing of the first may show through.
    simulation::FailProcessCreation();
    ASSERT_EQ(RunLauncher(), 1);

    simulation::Reset();
    simulation::SetModulePath(ModulePathOfLength(251));
    ASSERT_EQ(RunLauncher(), 1);
    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    EXPECT_EQ(simulation::MessageBoxes()[0].text, Cp932("パス名が長すぎます"));

    simulation::Reset();
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

}  // namespace
