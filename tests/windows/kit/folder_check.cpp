// Tells the self-test kit whether a folder (its argument; relative ones, "." for the kit's own,
// are taken from the current folder) will do for its cases and reports: that it can be written,
// then that it is shallow enough: below it the cases make paths of up to LongestCaseSuffix
// units, and the launcher refuses a path of more than 250. Too deep, it says so in one line,
// with the folder's length and the limit.
// With --temporary instead of a folder, it tells whether the system's temporary folder (from TMP
// or TEMP), where the cases make files too, can be written; where it cannot, it says so in one
// line, naming the folder and what to do.
// Exit status: 0 when the folder will do, 2 when it is too deep, 3 when it cannot be written.
#include "work_area.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int TooDeep = 2;
constexpr int NotWritable = 3;

// A file of a name of its own (this process's id), so that two runs probing at once do not stand
// in each other's way. (Not GetTempFileNameW: Wine's reports a name where it could make no file.)
bool Writable(const std::wstring& folder)
{
    const std::wstring probe = folder + L"\\write-test-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

int CheckTemporaryFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring path(folder, length > 0 && length <= MAX_PATH ? length : 0);
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    if (!path.empty() && Writable(path))
        return 0;
    std::printf("The temporary folder \"%ls\" (from TMP or TEMP) cannot be written: set TMP and TEMP to a folder "
                "you can write to, then start run-tests.cmd again.\n",
                length > 0 && length <= MAX_PATH ? folder : L"");
    return NotWritable;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--temporary")
        return CheckTemporaryFolder();
    wchar_t fullPath[MAX_PATH];
    const DWORD length = GetFullPathNameW(argc > 1 ? argv[1] : L".", MAX_PATH, fullPath, nullptr);
    std::wstring folder(fullPath, length > 0 && length < MAX_PATH ? length : 0);
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    if (!Writable(folder))
        return NotWritable;
    const std::size_t units = length < MAX_PATH ? folder.size() : length;
    if (units > LongestWorkBase) {
        std::printf("The kit's folder is %u UTF-16 units long, more than the %u its cases have room for: "
                    "unpack the kit into a shorter folder (such as C:\\kit) and start run-tests.cmd there.\n",
                    static_cast<unsigned>(units), static_cast<unsigned>(LongestWorkBase));
        return TooDeep;
    }
    return 0;
}
