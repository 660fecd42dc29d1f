// The launcher's limits, the package's file names and the texts it shows. All text is UTF-16,
// so that a folder of any name and a system of any language are served alike; every size and
// length is counted in UTF-16 code units (WCHARs).
#pragma once

#include "platform.h"

#include <cstddef>

// What the platform writes the own path into: MAX_PATH, the classic path limit.
constexpr DWORD ModulePathBufferSize = 260;
// The longest own path accepted. This one check, made before anything is composed, is what
// keeps every later copy and append inside CommandBufferSize and ErrorMessageSize.
constexpr std::size_t MaxModulePathLength = 250;
// Holds the quoted setup command line, later the path of the leftover file.
constexpr std::size_t CommandBufferSize = 360;
// Holds the one message shown at the end of a failed run.
constexpr std::size_t ErrorMessageSize = 1000;

// Names of the installation package that stands beside the launcher.
constexpr WCHAR SetupFileName[] = TEXT("SETUP.EXE");
constexpr WCHAR LeftoverFileName[] = TEXT("_ISDEL.EXE");
constexpr WCHAR InstallerWindowClass[] = TEXT("InstallShield_Win");

// Post-setup timing, in milliseconds of the platform's tick counter.
constexpr DWORD WindowLookupInterval = 1000;
constexpr DWORD WindowWaitLimit = 10000;
constexpr DWORD RemovalRetryInterval = 10;

// Messages. Windows draws them in Japanese whatever the system's code page; where that is 932,
// a reader through the ANSI API gets the same Shift_JIS bytes as ever.
// The program file name cannot be obtained.
constexpr WCHAR NoModulePathMessage[] = TEXT("プログラムファイル名を取得できません");
// The path name is too long.
constexpr WCHAR PathTooLongMessage[] = TEXT("パス名が長すぎます");
// The process cannot be started; the command line tried follows.
constexpr WCHAR ProcessStartFailedMessage[] = TEXT("プロセスを起動できません - ");
// Error: the message box caption.
constexpr WCHAR ErrorCaption[] = TEXT("エラー");

// The length of a text constant, without its NUL.
template <std::size_t Size>
constexpr std::size_t LengthOf(const WCHAR (&)[Size])
{
    return Size - 1;
}

// The quote, the folder prefix, the setup's name and the closing quote.
constexpr std::size_t MaxSetupCommandLineLength = 1 + MaxModulePathLength + LengthOf(SetupFileName) + 1;
static_assert(MaxSetupCommandLineLength + 1 <= CommandBufferSize, "setup command line must fit");
static_assert(MaxModulePathLength + LengthOf(LeftoverFileName) + 1 <= CommandBufferSize, "leftover path must fit");
static_assert(LengthOf(ProcessStartFailedMessage) + MaxSetupCommandLineLength + 1 <= ErrorMessageSize,
              "start failure message must fit");
static_assert(MaxModulePathLength < ModulePathBufferSize, "a cut-short path must be told apart");
