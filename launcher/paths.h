// Where the launcher's folder ends, and the texts composed from it.
#pragma once

#include "platform.h"

#include <cstddef>

// Units from the start of path up to and including its last ':', '\' or '/'; 0 when it has none.
std::size_t FolderPrefixLength(const WCHAR* path);

// Writes the quoted path of the setup beside modulePath into commandBuffer.
void ComposeSetupCommandLine(const WCHAR* modulePath, WCHAR* commandBuffer);

// Writes the unquoted path of the leftover file beside modulePath into commandBuffer.
void ComposeLeftoverPath(const WCHAR* modulePath, WCHAR* commandBuffer);

// True when the file name of modulePath is the setup's, in any letter case.
bool IsNamedLikeTheSetup(const WCHAR* modulePath);

// Copies text, its NUL included, to `to`; returns where that NUL now is, to append behind it.
WCHAR* CopyText(WCHAR* to, const WCHAR* text);
