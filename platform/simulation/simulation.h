// Control of the simulated platform, for host tests: a world of one module path, one setup
// process, top-level windows and files, with a clock that moves only when the launcher
// sleeps or waits. Every operation the launcher calls is recorded, in order. All text is
// UTF-16, as the wide API's is.
#pragma once

#include "win32.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace simulation {

// Milliseconds of simulated time since Reset; unlike the tick counter it never wraps.
using Moment = std::uint64_t;
constexpr Moment Never = std::numeric_limits<Moment>::max();

// How GetModuleFileNameW cuts a path that does not fit its buffer.
enum class CutShort {
    Terminated,    // current Windows: size - 1 units and a NUL
    Unterminated,  // Windows XP: the buffer filled to its end, no NUL
};

// A fresh world: tick counter at startTick, a KERNEL32 with SetDefaultDllDirectories, module
// path C:\pkg\launcher.exe, a setup that runs for 3000 ms, exact pauses, no windows, no files,
// nothing recorded.
void Reset(DWORD startTick = 0);
Moment Now();

// Every Sleep lasts this many milliseconds longer than asked, as a real one does by a few.
void SetSleepOvershoot(Moment milliseconds);

// Whether KERNEL32 has SetDefaultDllDirectories, and whether a call of it succeeds.
enum class DllDirectories {
    Settable,
    Missing,  // Windows Vista, or Windows 7 without its 2011 loader update
    Failing,
};
void SetDllDirectories(DllDirectories support);

void SetModulePath(const std::u16string& path, CutShort cutShort = CutShort::Terminated);
void FailModulePath();

void SetSetupRunTime(Moment milliseconds);
void FailProcessCreation();

// A top-level window of className exists from `from` (inclusive) to `until` (exclusive).
void AddWindow(const std::u16string& className, Moment from, Moment until = Never);

// A file (or, with FILE_ATTRIBUTE_DIRECTORY, a folder). Deleting it fails with deletionError
// before inUseUntil (Never for a failure that does not clear); a folder or a read-only file
// always resists, with ERROR_ACCESS_DENIED.
void AddFile(const std::u16string& path, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE, Moment inUseUntil = 0,
             DWORD deletionError = ERROR_SHARING_VIOLATION);
bool FileExists(const std::u16string& path);

// One platform call: which operation, its main argument as text, and when.
struct Call {
    std::string operation;
    std::u16string argument;
    Moment at;
    // "operation argument", or the operation alone when it has no argument.
    std::u16string Line() const;
};
const std::vector<Call>& Calls();

struct ProcessCreation {
    bool applicationNameGiven;
    std::u16string commandLine;
    bool processAttributesGiven;
    bool threadAttributesGiven;
    BOOL inheritHandles;
    DWORD creationFlags;
    bool environmentGiven;
    bool currentDirectoryGiven;
    STARTUPINFOW startupInfo;
    bool processInformationGiven;
    HANDLE processHandle;  // what was handed back, null when creation failed
};
const std::vector<ProcessCreation>& ProcessCreations();

struct Wait {
    HANDLE handle;
    DWORD milliseconds;
};
const std::vector<Wait>& Waits();

struct WindowLookup {
    std::u16string className;
    bool windowNameGiven;
    bool found;
};
const std::vector<WindowLookup>& WindowLookups();

struct MessageBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};
const std::vector<MessageBox>& MessageBoxes();

struct ModulePathRequest {
    bool moduleGiven;
    DWORD size;
};
const std::vector<ModulePathRequest>& ModulePathRequests();

}  // namespace simulation
