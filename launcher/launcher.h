// The launcher's limits, the package's file names and the texts it shows.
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
constexpr char SetupFileName[] = "SETUP.EXE";
constexpr char LeftoverFileName[] = "_ISDEL.EXE";
constexpr char InstallerWindowClass[] = "InstallShield_Win";

// Post-setup timing, in milliseconds of the platform's tick counter.
constexpr DWORD WindowLookupInterval = 1000;
constexpr DWORD WindowWaitLimit = 10000;
constexpr DWORD RemovalRetryInterval = 10;

// Messages, as Shift_JIS (code page 932) bytes for the ANSI message box.
// "プログラムファイル名を取得できません": the program file name cannot be obtained.
constexpr char NoModulePathMessage[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b"
    "\x96\xbc\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";
// "パス名が長すぎます": the path name is too long.
constexpr char PathTooLongMessage[] =
    "\x83\x70\x83\x58\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7";
// "プロセスを起動できません - ": the process cannot be started; the command line tried follows.
constexpr char ProcessStartFailedMessage[] =
    "\x83\x76\x83\x8d\x83\x5a\x83\x58\x82\xf0\x8b\x4e\x93\xae"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1 - ";
// "エラー": error, the message box caption.
constexpr char ErrorCaption[] = "\x83\x47\x83\x89\x81\x5b";

// The quote, the folder prefix, the setup's name and the closing quote.
constexpr std::size_t MaxSetupCommandLineLength = 1 + MaxModulePathLength + sizeof SetupFileName - 1 + 1;
static_assert(MaxSetupCommandLineLength + 1 <= CommandBufferSize, "setup command line must fit");
static_assert(MaxModulePathLength + sizeof LeftoverFileName <= CommandBufferSize, "leftover path must fit");
static_assert(sizeof ProcessStartFailedMessage - 1 + MaxSetupCommandLineLength + 1 <= ErrorMessageSize,
              "start failure message must fit");
static_assert(MaxModulePathLength < ModulePathBufferSize, "a cut-short path must be told apart");
