// Where the launcher's folder ends, and the two paths composed from it.
#pragma once

#include <cstddef>

// Bytes from the start of path up to and including its last ':', '\' or '/'; 0 when it has none.
std::size_t FolderPrefixLength(const char* path);

// Writes the quoted path of the setup beside modulePath into commandBuffer.
void ComposeSetupCommandLine(const char* modulePath, char* commandBuffer);

// Writes the unquoted path of the leftover file beside modulePath into commandBuffer.
void ComposeLeftoverPath(const char* modulePath, char* commandBuffer);

// True when the file name of modulePath is the setup's, in any letter case.
bool IsNamedLikeTheSetup(const char* modulePath);
