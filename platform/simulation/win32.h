// The part of the Win32 API that the launcher uses, declared for the host, where
// simulation.cpp implements it. Types and values are those of the 32-bit API.
#pragma once

#include <cstdint>

#define WINAPI
// Text of the wide API: UTF-16 code units, as wchar_t is on Windows (and as it is not here).
#define TEXT(quote) u##quote

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using UINT = unsigned int;
using LPSTR = char*;
using LPCSTR = const char*;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using HANDLE = void*;
using INT_PTR = std::intptr_t;

// Neither this tag nor HWND__ is defined here. They make HINSTANCE and HWND distinct pointer
// types, so that passing one for the other does not compile.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;
using FARPROC = INT_PTR(WINAPI*)();

// BOOL is a plain int and success is any nonzero value, so results are to be compared with FALSE
// or tested directly, not compared with TRUE.
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD INFINITE = 0xFFFFFFFF;
// Beside each value the launcher uses, the others it could be given in its place, so that such
// a slip builds here too and is a failing host test rather than a build that fails.
// Process creation flags.
constexpr DWORD DEBUG_PROCESS = 0x00000001;
// Each creation flag is a bit of its own, so a combination keeps its members apart: 0x00000004 |
// 0x08000000 gives 0x08000004, and comparing the whole word shows one flag too many.
constexpr DWORD DEBUG_ONLY_THIS_PROCESS = 0x00000002;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_SEPARATE_WOW_VDM = 0x00000800;
constexpr DWORD CREATE_SHARED_WOW_VDM = 0x00001000;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD INHERIT_PARENT_AFFINITY = 0x00010000;
constexpr DWORD CREATE_PROTECTED_PROCESS = 0x00040000;
constexpr DWORD EXTENDED_STARTUPINFO_PRESENT = 0x00080000;
constexpr DWORD CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
constexpr DWORD CREATE_PRESERVE_CODE_AUTHZ_LEVEL = 0x02000000;
constexpr DWORD CREATE_DEFAULT_ERROR_MODE = 0x04000000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
// File attributes.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// The DLL search folders of SetDefaultDllDirectories.
constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x1000;
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
// Ambiguous for a deletion: a program still running gives it, but so does a folder or a read-only
// file. The tests expect the launcher to read the attributes next and to retry only in the first
// case.
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_UNEXP_NET_ERR = 59;
// Message box buttons, icons, default buttons, modality and options.
constexpr UINT MB_OK = 0x00;
// The button sets are numbers in the lowest hex digit, not bits: MB_OKCANCEL | MB_ABORTRETRYIGNORE
// is 3, which means MB_YESNOCANCEL. Take one value from each group and combine only across groups.
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_ABORTRETRYIGNORE = 0x02;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_RETRYCANCEL = 0x05;
constexpr UINT MB_CANCELTRYCONTINUE = 0x06;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
// Icons are numbered in the second hex digit in the same way: 0x10 | 0x20 gives 0x30, this icon,
// rather than two icons.
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_USERICON = 0x80;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFBUTTON4 = 0x300;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_HELP = 0x4000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_DEFAULT_DESKTOP_ONLY = 0x20000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr UINT MB_RIGHT = 0x80000;
constexpr UINT MB_RTLREADING = 0x100000;
constexpr UINT MB_SERVICE_NOTIFICATION = 0x200000;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The caller sets cb to sizeof(STARTUPINFOW) and clears the unused members before the call. The
// size must come from sizeof, since pointers and handles may be wider on the host than in the
// 32-bit API.
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

HMODULE GetModuleHandleW(LPCWSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procedureName);
// Holds the code of the latest failure, so it must be read before another API call can replace it.
DWORD GetLastError();
// Returns 0 on failure. A path that does not fit gives a return value equal to size, and the
// buffer may then lack its NUL, so check the length before using the text as a string.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// commandLine is not const because the wide function may write to it, so it needs a writable
// buffer, not a literal. With a null applicationName the program is taken from the first token,
// hence quotes around a path with spaces.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Wraps to 0 after 0xFFFFFFFF. Unsigned subtraction of the start from the present value still
// gives the elapsed time: from 0xFFFFFFFF to 999 is 1000 ms. Comparing the two values directly, or
// using a signed difference, breaks this.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
// A null windowName matches windows of any title, so the class alone decides.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL DeleteFileW(LPCWSTR fileName);
// Failure returns INVALID_FILE_ATTRIBUTES, which has every bit set. Rule it out before testing a
// bit, or an absent file looks like a read-only folder.
DWORD GetFileAttributesW(LPCWSTR fileName);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The GUI entry routine, which the program provides and the runtime calls.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
