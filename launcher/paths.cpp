#include "paths.h"

#include "launcher.h"

#include <cstring>

std::size_t FolderPrefixLength(const WCHAR* path)
{
    // Unit by unit: in UTF-16 no unit of another character, surrogate halves included, equals
    // a separator.
    std::size_t end = 0;
    for (std::size_t i = 0; path[i] != TEXT('\0'); ++i) {
        if (path[i] == TEXT(':') || path[i] == TEXT('\\') || path[i] == TEXT('/'))
            end = i + 1;
    }
    return end;
}

WCHAR* CopyText(WCHAR* to, const WCHAR* text)
{
    while ((*to = *text) != TEXT('\0')) {
        ++to;
        ++text;
    }
    return to;
}

// The module path is at most MaxModulePathLength units (checked by WinMain before any
// composition), so neither composition below can pass the end of its CommandBufferSize buffer.

void ComposeSetupCommandLine(const WCHAR* modulePath, WCHAR* commandBuffer)
{
    const std::size_t prefixLength = FolderPrefixLength(modulePath);
    // Quoted, so that a folder with spaces names one program and nothing else.
    commandBuffer[0] = TEXT('"');
    std::memcpy(commandBuffer + 1, modulePath, prefixLength * sizeof(WCHAR));
    CopyText(CopyText(commandBuffer + 1 + prefixLength, SetupFileName), TEXT("\""));
}

void ComposeLeftoverPath(const WCHAR* modulePath, WCHAR* commandBuffer)
{
    const std::size_t prefixLength = FolderPrefixLength(modulePath);
    std::memcpy(commandBuffer, modulePath, prefixLength * sizeof(WCHAR));
    CopyText(commandBuffer + prefixLength, LeftoverFileName);
}

bool IsNamedLikeTheSetup(const WCHAR* modulePath)
{
    // Folding ASCII letters only: a full-width "ＳＥＴＵＰ.EXE" is another file.
    const WCHAR* name = modulePath + FolderPrefixLength(modulePath);
    for (const WCHAR* setup = SetupFileName;; ++name, ++setup) {
        const WCHAR folded =
            *name >= TEXT('a') && *name <= TEXT('z') ? static_cast<WCHAR>(*name - TEXT('a') + TEXT('A')) : *name;
        if (folded != *setup)
            return false;
        if (folded == TEXT('\0'))
            return true;
    }
}
