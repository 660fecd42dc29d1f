// What every failed run of the launcher must show: one error box, its Japanese words read
// back exactly through the wide API on any system, and, where the ANSI code page is 932,
// the Shift_JIS bytes it has always shown to readers through the ANSI API.
#pragma once

#include "launcher_run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

inline void ExpectErrorBox(const LauncherRun& run, const std::wstring& text)
{
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_TRUE(run.boxShown) << "no error box";
    EXPECT_EQ(run.boxCaption, L"エラー");
    EXPECT_EQ(run.boxText, text);
    if (GetACP() == 932 && AnsiCodePageHolds(text)) {
        EXPECT_EQ(run.boxAnsiText, Cp932(text));
    }
}
