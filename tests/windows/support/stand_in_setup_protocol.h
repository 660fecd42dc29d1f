// How a test talks to the stand-in "SETUP.EXE": through the environment, which the launcher
// passes on to the setup unchanged.
#pragma once

// Where the stand-in writes its record: three lines, as bytes of the ANSI code page:
// its command line, its current directory, its own path.
constexpr char SetupRecordVariable[] = "STAND_IN_SETUP_RECORD";
// The exit status it ends with, in decimal, or "crash" for an access violation.
constexpr char SetupExitVariable[] = "STAND_IN_SETUP_EXIT";

#include <string>

struct SetupRecord {
    std::string commandLine;
    std::string currentDirectory;
    std::string modulePath;
};

// Reads what the stand-in wrote; throws when it never ran.
SetupRecord ReadSetupRecord(const std::string& path);
