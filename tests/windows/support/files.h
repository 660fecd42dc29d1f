// File helpers for the end-to-end tests, on ANSI paths.
#pragma once

#include <string>

// The folder of the running program, where the build puts the launcher and the fixtures.
std::string BuildFolder();

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// Removes a file or a whole folder tree, read-only entries included; absent is fine.
void RemoveTree(const std::string& path);
void CopyFileOrThrow(const std::string& from, const std::string& to);
void CreateFolderOrThrow(const std::string& path);
