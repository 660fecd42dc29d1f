/*
 * File helpers for the tests, built on wide paths so that folder names outside the ANSI code page
 * work. Failures are thrown as exceptions naming the path, mostly through one helper that adds the
 * last Windows error.
 */
#include "files.h"

#include "text.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace {

std::runtime_error Failure(const std::string& what, const std::wstring& path)
{
    return std::runtime_error(what + " " + Utf8(path) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

// The folder of the running program, without a trailing backslash: C:\kit\tests.exe gives C:\kit.
std::wstring BuildFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::string ReadFileBytes(const std::wstring& path)
{
    // Binary mode keeps line ends and Ctrl-Z bytes as they are.
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        throw std::runtime_error("cannot read " + Utf8(path));
    std::string bytes;
    char chunk[4096];
    for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, read);
    std::fclose(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        throw Failure("cannot write", path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also flushes the buffer, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written)
        throw Failure("cannot write", path);
}

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a file or a whole folder, contents first, because RemoveDirectoryW takes only empty
// folders. A path that does not exist is no error.
void RemoveTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // DeleteFileW refuses read-only files, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (!DeleteFileW(path.c_str()))
            throw Failure("cannot delete", path);
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                RemoveTree(path + L"\\" + name);
        } while (FindNextFileW(search, &entry));
        // Closed before the folder is removed, since an open search handle keeps it in use.
        FindClose(search);
    }
    if (!RemoveDirectoryW(path.c_str()))
        throw Failure("cannot remove", path);
}

void CopyFileOrThrow(const std::wstring& from, const std::wstring& to)
{
    // FALSE lets the copy replace an existing file.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        throw Failure("cannot copy to", to);
}

void CreateFolderOrThrow(const std::wstring& path)
{
    // Throws as well if the folder already exists or its parent does not.
    if (!CreateDirectoryW(path.c_str(), nullptr))
        throw Failure("cannot create", path);
}
