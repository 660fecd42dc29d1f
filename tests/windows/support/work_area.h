// Where the end-to-end cases make their folders, and how deep that may lie.
#pragma once

#include <cstddef>
#include <string>

// Set by the self-test kit to a folder of its own under %TEMP% where the kit's folder cannot be
// written (a share, a CD); otherwise the case folders lie beside the test programs.
constexpr wchar_t WorkBaseVariable[] = L"LAUNCHER_KIT_WORK";

// The folder below the work base that holds the cases' folders, kept where a case fails.
constexpr wchar_t WorkFolderName[] = L"e2e-work";

// The folder that holds WorkFolderName: the variable's, else the test programs' own.
std::wstring WorkBase();

// The deepest path a case makes below the work base, in UTF-16 units, the padded 250-unit cases
// aside: "\e2e-work\cp65001\NNN\downloaded package\uxtheme.dll.loaded" is 59, with room to spare.
constexpr std::size_t LongestCaseSuffix = 64;
// The launcher refuses a path of more than 250 units (as the 250-unit cases show), so the work
// base may be this long at most.
constexpr std::size_t LongestWorkBase = 250 - LongestCaseSuffix;
