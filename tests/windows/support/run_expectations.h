// What the end-to-end cases expect of a run of the launcher, as a user sees it.
#pragma once

#include "launcher_run.h"
#include "package_folder.h"
#include "stand_in_setup_protocol.h"
#include "text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// A silent success that started the package's own setup by its quoted path alone.
inline void ExpectOwnSetupStartedSilently(const PackageFolder& package, const LauncherRun& run)
{
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.boxShown) << Utf8(run.boxText);
    const SetupRecord setup = ReadSetupRecord(package.SetupRecordPath());
    EXPECT_EQ(setup.commandLine, package.QuotedSetup());
    EXPECT_EQ(setup.modulePath, package.In(L"SETUP.EXE"));
}

// A failure: one error box with the error icon and a single OK button, its Japanese words read
// back exactly through the wide API on any system, and, where the ANSI code page is 932, the
// Shift_JIS bytes it has always shown to readers through the ANSI API.
inline void ExpectErrorBox(const LauncherRun& run, const std::wstring& text)
{
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_TRUE(run.boxShown) << "no error box";
    EXPECT_EQ(run.boxCaption, L"エラー");
    EXPECT_EQ(run.boxText, text);
    EXPECT_TRUE(run.boxIcon == L"error" || run.boxIcon == L"icon") << "the box shows the icon: " << Utf8(run.boxIcon);
    testing::Test::RecordProperty("note: the error box's icon",
                                  run.boxIcon == L"error" ? "read back: the system's error icon"
                                                          : "an icon, but which one cannot be told from another process "
                                                            "on this system (Wine keeps a copy per process)");
    EXPECT_EQ(Utf8(run.boxButtons), std::to_string(IDOK)) << "the box's buttons, by control ID";
    if (GetACP() == 932 && AnsiCodePageHolds(text)) {
        EXPECT_EQ(run.boxAnsiText, Cp932(text));
    }
}
