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
const std::vector<std::string> DllGuard = {"GetModuleHandleW", "GetProcAddress", "SetDefaultDllDirectories"};

template <typename Line>
std::vector<Line> operator+(std::vector<Line> first, const std::vector<Line>& second)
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

// A module path of exactly `length` UTF-16 units in C:\, ending in "\l.exe": a folder name
// of as many `filler` characters as fit, padded with "p".
std::u16string ModulePathOfLength(std::size_t length, const std::u16string& filler = u"p")
{
    const std::u16string fileName = u"\\l.exe";
    std::u16string path = u"C:\\";
    while (path.size() + filler.size() + fileName.size() <= length)
        path += filler;
    path.resize(length - fileName.size(), u'p');
    return path + fileName;
}

const std::u16string StartFailedText = u"プロセスを起動できません - ";

class Launcher : public testing::Test {
protected:
    void SetUp() override { simulation::Reset(); }
};

TEST_F(Launcher, StartsTheQuotedSetupOfItsFolderAndWaitsForItSilently)
{
    EXPECT_EQ(RunLauncher(), 0);

    const std::vector<std::string> launch =
        DllGuard + std::vector<std::string>{"GetModuleFileNameW", "CreateProcessW", "WaitForSingleObject"};
    const std::vector<std::string> operations = Operations();
    ASSERT_GE(operations.size(), launch.size());
    EXPECT_EQ(std::vector<std::string>(operations.begin(), operations.begin() + launch.size()), launch);
    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, u"\"C:\\pkg\\SETUP.EXE\"");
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
    STARTUPINFOW expected;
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
    std::vector<std::u16string> guard;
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
    std::vector<std::u16string> guard;
    for (std::size_t i = 0; i < calls.size() && calls[i].operation != "GetModuleFileNameW"; ++i)
        guard.push_back(calls[i].Line());
    EXPECT_EQ(guard, GetParam().guard);
    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, u"\"C:\\pkg\\SETUP.EXE\"");
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

const std::vector<std::u16string> GuardLookup = {u"GetModuleHandleW kernel32.dll",
                                                 u"GetProcAddress SetDefaultDllDirectories"};

INSTANTIATE_TEST_SUITE_P(
    Platforms, DllSearchGuard,
    testing::Values(DllGuardCase{"settable", simulation::DllDirectories::Settable,
                                 GuardLookup + std::vector<std::u16string>{u"SetDefaultDllDirectories 2048"}},
                    DllGuardCase{"missing", simulation::DllDirectories::Missing, GuardLookup},
                    DllGuardCase{"failing", simulation::DllDirectories::Failing,
                                 GuardLookup + std::vector<std::u16string>{u"SetDefaultDllDirectories 2048"}}),
    [](const testing::TestParamInfo<DllGuardCase>& info) { return std::string(info.param.description); });

struct OwnNameCase {
    const char* description;
    std::u16string folder;
    std::u16string fileName;
    bool isTheSetup;
};

void PrintTo(const OwnNameCase& name, std::ostream* out) { *out << name.description; }

class OwnName : public testing::TestWithParam<OwnNameCase> {};

const std::u16string Package = u"C:\\My Package\\";

// A launcher named like the setup would start itself, and that one itself, without end: it
// starts nothing and reports the setup as not started. Any other name starts the setup.
TEST_P(OwnName, DecidesWhetherTheSetupIsStarted)
{
    simulation::Reset();
    const std::u16string folder = GetParam().folder;
    simulation::SetModulePath(folder + GetParam().fileName);
    simulation::AddFile(folder + u"_ISDEL.EXE");

    const int status = RunLauncher();

    if (GetParam().isTheSetup) {
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(Called("CreateProcessW"));
        ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
        EXPECT_EQ(simulation::MessageBoxes()[0].text, StartFailedText + u"\"" + folder + u"SETUP.EXE\"");
        EXPECT_FALSE(Called("FindWindowW"));
        EXPECT_TRUE(simulation::FileExists(folder + u"_ISDEL.EXE"));
    } else {
        EXPECT_EQ(status, 0);
        ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
        EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, u"\"" + folder + u"SETUP.EXE\"");
        EXPECT_TRUE(simulation::MessageBoxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OwnName,
    testing::Values(OwnNameCase{"upper_case", Package, u"SETUP.EXE", true},
                    OwnNameCase{"lower_case", Package, u"setup.exe", true},
                    OwnNameCase{"mixed_case", Package, u"Setup.Exe", true},
                    OwnNameCase{"in_a_folder_outside_the_code_page", u"C:\\Zoë 한국어 📦\\", u"setup.exe", true},
                    OwnNameCase{"double_extension", Package, u"setup.exe.exe", false},
                    OwnNameCase{"longer_in_front", Package, u"xSETUP.EXE", false},
                    OwnNameCase{"shorter", Package, u"SETUP.EX", false},
                    OwnNameCase{"numbered", Package, u"SETUP1.EXE", false},
                    OwnNameCase{"with_a_space", Package, u"Setup Launcher.exe", false},
                    OwnNameCase{"japanese", Package, u"セットアップ.exe", false},
                    // The full-width letters "ＳＥＴＵＰ" are not the setup's name either.
                    OwnNameCase{"full_width", Package, u"ＳＥＴＵＰ.EXE", false},
                    OwnNameCase{"surrogate_pair_in_front", Package, u"📦SETUP.EXE", false}),
    [](const testing::TestParamInfo<OwnNameCase>& info) { return std::string(info.param.description); });

TEST_F(Launcher, IgnoresItsArguments)
{
    char arguments[] = "a b \"c d\" /S";
    EXPECT_EQ(WinMain(reinterpret_cast<HINSTANCE>(0x400000), nullptr, arguments, 0), 0);
    ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
    EXPECT_EQ(simulation::ProcessCreations()[0].commandLine, u"\"C:\\pkg\\SETUP.EXE\"");
}

TEST_F(Launcher, ReportsAMissingModulePath)
{
    simulation::FailModulePath();
    EXPECT_EQ(RunLauncher(), 1);

    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    EXPECT_EQ(simulation::MessageBoxes()[0].text, u"プログラムファイル名を取得できません");
    EXPECT_EQ(Operations(), (DllGuard + std::vector<std::string>{"GetModuleFileNameW", "MessageBoxW"}));
}

TEST_F(Launcher, ShowsEveryErrorInOneOwnerlessErrorBox)
{
    simulation::FailProcessCreation();
    EXPECT_EQ(RunLauncher(), 1);

    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    const simulation::MessageBox& box = simulation::MessageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, u"エラー");
    EXPECT_EQ(box.type, 0x00u | 0x10u);  // MB_OK with MB_ICONERROR
}

struct MessageCase {
    const char* description;
    simulation::MessageBox (*failedRun)();
    std::string shiftJis;  // the bytes the box has always shown on a Japanese system
};

void PrintTo(const MessageCase& message, std::ostream* out) { *out << message.description; }

simulation::MessageBox OnlyBox()
{
    EXPECT_EQ(simulation::MessageBoxes().size(), 1u);
    return simulation::MessageBoxes().empty() ? simulation::MessageBox{} : simulation::MessageBoxes()[0];
}

class MessageText : public testing::TestWithParam<MessageCase> {};

// Where the ANSI code page is 932, a reader through the ANSI API (a screen reader, a support
// tool) gets exactly the Shift_JIS bytes of earlier releases: the same words, letter for letter.
TEST_P(MessageText, ReadsInCodePage932AsItAlwaysHas)
{
    simulation::Reset();
    const simulation::MessageBox box = GetParam().failedRun();
    EXPECT_EQ(Cp932(box.text), GetParam().shiftJis);
    EXPECT_EQ(Cp932(box.caption), "\x83\x47\x83\x89\x81\x5b");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageText,
    testing::Values(
        MessageCase{"no_module_path",
                    [] {
                        simulation::FailModulePath();
                        RunLauncher();
                        return OnlyBox();
                    },
                    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b"
                    "\x96\xbc\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"},
        MessageCase{"path_too_long",
                    [] {
                        simulation::SetModulePath(ModulePathOfLength(251));
                        RunLauncher();
                        return OnlyBox();
                    },
                    "\x83\x70\x83\x58\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7"},
        MessageCase{"start_failed",
                    [] {
                        simulation::FailProcessCreation();
                        RunLauncher();
                        return OnlyBox();
                    },
                    "\x83\x76\x83\x8d\x83\x5a\x83\x58\x82\xf0\x8b\x4e\x93\xae"
                    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1 - \"C:\\pkg\\SETUP.EXE\""}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.description); });

struct LengthCase {
    std::size_t length;  // in UTF-16 units
    simulation::CutShort cutShort;
    bool accepted;
    const char* folderKind = "Ascii";
    const char16_t* filler = u"p";  // the characters of the folder name
};

void PrintTo(const LengthCase& length, std::ostream* out) { *out << length.length << " units"; }

class ModulePathLength : public testing::TestWithParam<LengthCase> {};

TEST_P(ModulePathLength, DecidesWhetherTheSetupStarts)
{
    simulation::Reset();
    const std::u16string modulePath = ModulePathOfLength(GetParam().length, GetParam().filler);
    ASSERT_EQ(modulePath.size(), GetParam().length);
    simulation::SetModulePath(modulePath, GetParam().cutShort);

    const int status = RunLauncher();

    if (GetParam().accepted) {
        EXPECT_EQ(status, 0);
        ASSERT_EQ(simulation::ProcessCreations().size(), 1u);
        EXPECT_EQ(simulation::ProcessCreations()[0].commandLine,
                  u"\"" + modulePath.substr(0, modulePath.size() - 5) + u"SETUP.EXE\"");
        EXPECT_TRUE(simulation::MessageBoxes().empty());
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(Called("CreateProcessW"));
        ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
        EXPECT_EQ(simulation::MessageBoxes()[0].text, u"パス名が長すぎます");
    }
}

// The limit counts UTF-16 units, whatever characters they make: a folder name of Japanese
// characters or of surrogate pairs is as long as an ASCII one of as many units. Paths of 260
// units and more do not fit the buffer; the platform cuts them short, with or without a NUL,
// and ASan catches any look past the launcher's 260-unit buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModulePathLength,
    testing::Values(LengthCase{20, simulation::CutShort::Terminated, true},
                    LengthCase{249, simulation::CutShort::Terminated, true},
                    LengthCase{250, simulation::CutShort::Terminated, true},
                    LengthCase{251, simulation::CutShort::Terminated, false},
                    LengthCase{259, simulation::CutShort::Terminated, false},
                    LengthCase{260, simulation::CutShort::Terminated, false},
                    LengthCase{400, simulation::CutShort::Terminated, false},
                    LengthCase{260, simulation::CutShort::Unterminated, false},
                    LengthCase{400, simulation::CutShort::Unterminated, false},
                    LengthCase{250, simulation::CutShort::Terminated, true, "Japanese", u"日本語"},
                    LengthCase{251, simulation::CutShort::Terminated, false, "Japanese", u"日本語"},
                    LengthCase{250, simulation::CutShort::Terminated, true, "SurrogatePairs", u"📦"},
                    LengthCase{251, simulation::CutShort::Terminated, false, "SurrogatePairs", u"📦"},
                    LengthCase{260, simulation::CutShort::Unterminated, false, "SurrogatePairs", u"📦"}),
    [](const testing::TestParamInfo<LengthCase>& info) {
        const bool terminated = info.param.cutShort == simulation::CutShort::Terminated;
        return std::to_string(info.param.length) + "Units" + info.param.folderKind +
               (info.param.length < 260 ? "" : terminated ? "CutWithNul" : "CutWithoutNul");
    });

TEST_F(Launcher, ReportsASetupThatCannotStartWithTheCommandLineTried)
{
    simulation::SetModulePath(u"C:\\My Package\\start.exe");
    simulation::FailProcessCreation();
    simulation::AddFile(u"C:\\My Package\\_ISDEL.EXE");

    EXPECT_EQ(RunLauncher(), 1);

    ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
    EXPECT_EQ(simulation::MessageBoxes()[0].text, StartFailedText + u"\"C:\\My Package\\SETUP.EXE\"");
    // No second attempt, no wait, and nothing touched in the folder.
    EXPECT_EQ(Operations(),
              (DllGuard + std::vector<std::string>{"GetModuleFileNameW", "CreateProcessW", "MessageBoxW"}));
    EXPECT_TRUE(simulation::FileExists(u"C:\\My Package\\_ISDEL.EXE"));
}

// The longest message there is: the longest accepted path's, whose folder the message holds
// whole, in ASCII, Japanese or surrogate pairs alike.
TEST_F(Launcher, ReportsTheLongestAcceptedPathsStartFailureWhole)
{
    for (const std::u16string filler : {u"p", u"日本語", u"📦"}) {
        simulation::Reset();
        const std::u16string modulePath = ModulePathOfLength(MaxModulePathLength, filler);
        simulation::SetModulePath(modulePath);
        simulation::FailProcessCreation();

        EXPECT_EQ(RunLauncher(), 1);

        ASSERT_EQ(simulation::MessageBoxes().size(), 1u);
        const std::u16string expected =
            StartFailedText + u"\"" + modulePath.substr(0, modulePath.size() - 5) + u"SETUP.EXE\"";
        EXPECT_EQ(expected.size(), 271u);
        EXPECT_EQ(simulation::MessageBoxes()[0].text, expected);
    }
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
    EXPECT_EQ(simulation::MessageBoxes()[0].text, u"パス名が長すぎます");

    simulation::Reset();
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

}  // namespace
