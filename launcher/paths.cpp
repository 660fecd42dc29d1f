#include "paths.h"

#include "launcher.h"

#include <cstring>

std::size_t FolderPrefixLength(const char* path)
{
    const char* end = path;
    // Step whole characters: in code page 932 the trail byte of a character such as
    // "ソ" (0x83 0x5C) equals '\' and must not be taken for a separator.
    for (const char* character = path; *character != '\0'; character = CharNextA(character)) {
        if (*character == ':' || *character == '\\' || *character == '/')
            end = character + 1;
    }
    return static_cast<std::size_t>(end - path);
}

// The module path is at most MaxModulePathLength bytes (checked by WinMain before any
// composition), so neither composition below can pass the end of its CommandBufferSize buffer.

void ComposeSetupCommandLine(const char* modulePath, char* commandBuffer)
{
    const std::size_t prefixLength = FolderPrefixLength(modulePath);
    // Quoted, so that a folder with spaces names one program and nothing else.
    commandBuffer[0] = '"';
    std::memcpy(commandBuffer + 1, modulePath, prefixLength);
    commandBuffer[1 + prefixLength] = '\0';
    std::strcat(commandBuffer, SetupFileName);
    std::strcat(commandBuffer, "\"");
}

void ComposeLeftoverPath(const char* modulePath, char* commandBuffer)
{
    const std::size_t prefixLength = FolderPrefixLength(modulePath);
    std::memcpy(commandBuffer, modulePath, prefixLength);
    commandBuffer[prefixLength] = '\0';
    std::strcat(commandBuffer, LeftoverFileName);
}

bool IsNamedLikeTheSetup(const char* modulePath)
{
    // The setup's name is all ASCII, so a name that matches holds no double-byte character,
    // and comparing byte by byte, folding ASCII letters only, is exact in any code page.
    const char* name = modulePath + FolderPrefixLength(modulePath);
    for (const char* setup = SetupFileName;; ++name, ++setup) {
        const char folded = *name >= 'a' && *name <= 'z' ? static_cast<char>(*name - 'a' + 'A') : *name;
        if (folded != *setup)
            return false;
        if (folded == '\0')
            return true;
    }
}
