// File helpers for the end-to-end tests, on UTF-16 paths: the suite runs from a folder of any
// name, on a system of any code page.
#pragma once

#include <string>

// The folder of the running program, where the build puts the launcher and the fixtures.
std::wstring BuildFolder();

std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool PathExists(const std::wstring& path);
// Removes a file or a whole folder tree, read-only entries included; absent is fine.
void RemoveTree(const std::wstring& path);
void CopyFileOrThrow(const std::wstring& from, const std::wstring& to);
void CreateFolderOrThrow(const std::wstring& path);
