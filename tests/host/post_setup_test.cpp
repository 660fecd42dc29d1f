// The wait for the installer's window and the removal of the leftover file, on the simulated
// platform's clock: exact to the millisecond.
#include "run_launcher.h"
#include "simulation/simulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simulation::Moment;

const std::u16string InstallerClass = u"InstallShield_Win";
const std::u16string Leftover = u"C:\\pkg\\_ISDEL.EXE";
constexpr Moment SetupEnds = 3000;  // the simulated setup's default run time

std::vector<Moment> LookupMoments()
{
    std::vector<Moment> moments;
    for (const simulation::Call& call : simulation::Calls()) {
        if (call.operation == "FindWindowW")
            moments.push_back(call.at - SetupEnds);
    }
    return moments;
}

// The calls from the first removal attempt's pause on, as "operation argument".
std::vector<std::u16string> RemovalCalls()
{
    const std::vector<simulation::Call>& calls = simulation::Calls();
    std::vector<std::u16string> removal;
    bool started = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        started = started || (i + 1 < calls.size() && calls[i + 1].operation == "DeleteFileW");
        if (started)
            removal.push_back(calls[i].Line());
    }
    return removal;
}

// The moments of `lookups` lookups, one each `interval` milliseconds after the setup's end.
std::vector<Moment> Every(Moment interval, int lookups)
{
    std::vector<Moment> moments;
    for (int i = 1; i <= lookups; ++i)
        moments.push_back(interval * static_cast<Moment>(i));
    return moments;
}

struct WindowCase {
    const char* description;
    std::u16string className;
    Moment from;   // relative to the setup's end; may lie before it
    Moment until;  // relative to the setup's end
    std::vector<Moment> lookups;
};

void PrintTo(const WindowCase& window, std::ostream* out) { *out << window.description; }

class InstallerWindowWait : public testing::TestWithParam<WindowCase> {};

TEST_P(InstallerWindowWait, LooksOnceASecondUntilFoundOrTenSecondsHavePassed)
{
    simulation::Reset();
    const WindowCase& window = GetParam();
    simulation::AddWindow(window.className, SetupEnds + window.from,
                          window.until == simulation::Never ? simulation::Never : SetupEnds + window.until);

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_EQ(LookupMoments(), window.lookups);
    for (const simulation::WindowLookup& lookup : simulation::WindowLookups()) {
        EXPECT_EQ(lookup.className, InstallerClass);
        EXPECT_FALSE(lookup.windowNameGiven);
    }
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

// Without a window the tenth lookup finds exactly 10,000 ms passed, which is not more than
// the limit, so an eleventh follows.
INSTANTIATE_TEST_SUITE_P(
    Windows, InstallerWindowWait,
    testing::Values(
        WindowCase{"already_up_when_the_setup_ends", InstallerClass, 0, simulation::Never, {1000}},
        WindowCase{"up_before_the_setup_ended", InstallerClass, 0 - 2000ULL, simulation::Never, {1000}},
        WindowCase{"comes_up_after_two_and_a_half_seconds", InstallerClass, 2500, simulation::Never,
                   {1000, 2000, 3000}},
        WindowCase{"comes_up_at_the_last_lookup", InstallerClass, 11000, simulation::Never, Every(1000, 11)},
        WindowCase{"comes_up_too_late", InstallerClass, 11001, simulation::Never, Every(1000, 11)},
        WindowCase{"gone_before_the_first_lookup", InstallerClass, 0, 999, Every(1000, 11)},
        WindowCase{"of_another_class", u"InstallShield_Frame", 0, simulation::Never, Every(1000, 11)}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.description); });

class WrappingTickCounter : public testing::TestWithParam<DWORD> {};

TEST_P(WrappingTickCounter, StillGivesUpAfterTenSeconds)
{
    simulation::Reset(GetParam());

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_EQ(LookupMoments(), Every(1000, 11));
}

// The counter wraps before the setup ends, right when it ends, and during the window wait; and
// it passes 0x7FFFFFFF during the wait, where a signed difference would turn negative.
INSTANTIATE_TEST_SUITE_P(StartTicks, WrappingTickCounter,
                         testing::Values(0u, 0xFFFFFFFFu - 1000, 0xFFFFFFFFu - SetupEnds + 1,
                                         0xFFFFFFFFu - SetupEnds - 5500, 0xFFFFFFFFu - SetupEnds - 10000,
                                         0x7FFFFFFFu - SetupEnds - 5500));

TEST(InstallerWindowWait, WithPausesThatOvershootGivesUpAtTheTenthLookup)
{
    // A real Sleep(1000) lasts a few ms longer: the tenth lookup already finds more than
    // 10,000 ms passed, and is the last.
    simulation::Reset();
    simulation::SetSleepOvershoot(2);

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_EQ(LookupMoments(), Every(1002, 10));
}

class LeftoverRemoval : public testing::Test {
protected:
    void SetUp() override
    {
        simulation::Reset();
        // The window shortens the wait: the removal starts at 4000 ms.
        simulation::AddWindow(InstallerClass, 0);
    }
};

TEST_F(LeftoverRemoval, DeletesAPlainFileAtTheFirstAttempt)
{
    simulation::AddFile(Leftover);

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_FALSE(simulation::FileExists(Leftover));
    EXPECT_EQ(RemovalCalls(), (std::vector<std::u16string>{u"Sleep 10", u"DeleteFileW " + Leftover}));
}

struct UndeletableCase {
    const char* description;
    bool present;
    DWORD attributes;
};

void PrintTo(const UndeletableCase& leftover, std::ostream* out) { *out << leftover.description; }

class UndeletableLeftover : public testing::TestWithParam<UndeletableCase> {};

TEST_P(UndeletableLeftover, EndsTheRemovalAfterOneAttemptAndStaysPut)
{
    simulation::Reset();
    simulation::AddWindow(InstallerClass, 0);
    if (GetParam().present)
        simulation::AddFile(Leftover, GetParam().attributes);

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_EQ(RemovalCalls(), (std::vector<std::u16string>{u"Sleep 10", u"DeleteFileW " + Leftover, u"GetLastError",
                                                           u"GetFileAttributesW " + Leftover}));
    EXPECT_EQ(simulation::FileExists(Leftover), GetParam().present);
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, UndeletableLeftover,
    testing::Values(UndeletableCase{"absent", false, 0},
                    UndeletableCase{"a_folder", true, FILE_ATTRIBUTE_DIRECTORY},
                    UndeletableCase{"a_read_only_folder", true, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
                    UndeletableCase{"a_read_only_file", true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE}),
    [](const testing::TestParamInfo<UndeletableCase>& info) { return std::string(info.param.description); });

TEST_F(LeftoverRemoval, DeletesAFileInUseAtTheFirstAttemptAfterItsRelease)
{
    // Removal attempts come at 4010, 4020, ...: the release at 4333 is met by the one at 4340.
    simulation::AddFile(Leftover, FILE_ATTRIBUTE_ARCHIVE, 4333);

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_FALSE(simulation::FileExists(Leftover));
    std::vector<Moment> attempts;
    for (const simulation::Call& call : simulation::Calls()) {
        if (call.operation == "DeleteFileW")
            attempts.push_back(call.at);
    }
    ASSERT_EQ(attempts.size(), 34u);
    EXPECT_EQ(attempts.front(), 4010u);
    EXPECT_EQ(attempts.back(), 4340u);
    EXPECT_EQ(simulation::Now(), 4340u);
}

struct DeletionErrorCase {
    const char* description;
    DWORD error;
    Moment until;  // Never: the error does not clear
    std::size_t attempts;
    bool removed;
};

void PrintTo(const DeletionErrorCase& failure, std::ostream* out) { *out << failure.description; }

class DeletionError : public testing::TestWithParam<DeletionErrorCase> {};

// Only a file in use is waited for: a medium that refuses the deletion for another reason
// would hold the launcher for ever. Either way nothing is reported.
TEST_P(DeletionError, DecidesWhetherTheRemovalRetries)
{
    simulation::Reset();
    simulation::AddWindow(InstallerClass, 0);  // the removal starts at 4000 ms
    simulation::AddFile(Leftover, FILE_ATTRIBUTE_ARCHIVE, GetParam().until, GetParam().error);

    EXPECT_EQ(RunLauncher(), 0);

    std::size_t attempts = 0;
    for (const simulation::Call& call : simulation::Calls()) {
        if (call.operation == "DeleteFileW")
            ++attempts;
    }
    EXPECT_EQ(attempts, GetParam().attempts);
    EXPECT_EQ(simulation::FileExists(Leftover), !GetParam().removed);
    EXPECT_TRUE(simulation::MessageBoxes().empty());
}

// Attempts come at 4010, 4020, ...: a release at 4333 is met by the 34th, at 4340.
INSTANTIATE_TEST_SUITE_P(
    Errors, DeletionError,
    testing::Values(DeletionErrorCase{"in_use", ERROR_SHARING_VIOLATION, 4333, 34, true},
                    DeletionErrorCase{"locked", ERROR_LOCK_VIOLATION, 4333, 34, true},
                    DeletionErrorCase{"denied_while_running", ERROR_ACCESS_DENIED, 4333, 34, true},
                    DeletionErrorCase{"write_protected", ERROR_WRITE_PROTECT, simulation::Never, 1, false},
                    DeletionErrorCase{"not_ready", ERROR_NOT_READY, simulation::Never, 1, false},
                    DeletionErrorCase{"network_error", ERROR_UNEXP_NET_ERR, simulation::Never, 1, false}),
    [](const testing::TestParamInfo<DeletionErrorCase>& info) { return std::string(info.param.description); });

TEST_F(LeftoverRemoval, PausesBeforeEveryLookupAndEveryAttempt)
{
    simulation::Reset();
    simulation::AddFile(Leftover, FILE_ATTRIBUTE_ARCHIVE, SetupEnds + 11000 + 200);

    EXPECT_EQ(RunLauncher(), 0);

    const std::vector<simulation::Call>& calls = simulation::Calls();
    int checked = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (calls[i].operation == "FindWindowW") {
            EXPECT_EQ(calls[i - 1].Line(), u"Sleep 1000") << "at call " << i;
            ++checked;
        }
        if (calls[i].operation == "DeleteFileW") {
            EXPECT_EQ(calls[i - 1].Line(), u"Sleep 10") << "at call " << i;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 11 + 20);
    // The start time is read once, right after the wait for the setup.
    std::size_t wait = 0;
    while (wait < calls.size() && calls[wait].operation != "WaitForSingleObject")
        ++wait;
    ASSERT_LT(wait + 1, calls.size());
    EXPECT_EQ(calls[wait + 1].operation, "GetTickCount");
    EXPECT_EQ(calls[wait + 1].at, SetupEnds);
}

TEST_F(LeftoverRemoval, DeletesTheLeftoverOfItsOwnFolderWhateverItsName)
{
    // Names that no single ANSI code page holds, a surrogate pair among them.
    const std::u16string folder = u"D:\\Zoë\\한국어 ソフト 📦\\";
    simulation::SetModulePath(folder + u"表ソ.exe");
    simulation::AddFile(folder + u"_ISDEL.EXE");
    simulation::AddFile(u"_ISDEL.EXE");  // in the current directory: not the launcher's

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_FALSE(simulation::FileExists(folder + u"_ISDEL.EXE"));
    EXPECT_TRUE(simulation::FileExists(u"_ISDEL.EXE"));
    EXPECT_EQ(RemovalCalls(), (std::vector<std::u16string>{u"Sleep 10", u"DeleteFileW " + folder + u"_ISDEL.EXE"}));
}

}  // namespace
