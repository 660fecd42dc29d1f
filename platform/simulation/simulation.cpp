// The simulated platform: the Win32 operations of win32.h over the world of simulation.h.
#include "simulation.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace simulation {
namespace {

// A window is up from `from` up to but not including `until`: with 2000 and 5000 it is found at
// 2000 and at 4999, no longer at 5000.
struct Window {
    std::u16string className;
    Moment from;
    Moment until;
};

// Before inUseUntil a deletion fails with deletionError. A folder or read-only attribute is
// checked first and refuses deletion at any moment.
struct File {
    DWORD attributes;
    Moment inUseUntil;
    DWORD deletionError;
};

// The whole state of one simulated run: the setters prepare it, the Win32 operations read and
// advance it, and the lists at its end keep what the launcher did. The initialisers here are what
// Reset returns to, apart from the few values it sets itself.
struct World {
    DWORD startTick = 0;
    Moment now = 0;
    std::size_t callsAtThisMoment = 0;
    Moment sleepOvershoot = 0;
    DWORD lastError = ERROR_SUCCESS;

    DllDirectories dllDirectories = DllDirectories::Settable;

    bool modulePathFails = false;
    std::u16string modulePath;
    CutShort cutShort = CutShort::Terminated;

    bool processCreationFails = false;
    Moment setupRunTime = 0;
    // Set by a successful CreateProcessW to the moment of the start plus setupRunTime;
    // WaitForSingleObject moves the clock there.
    Moment setupEndsAt = Never;

    std::vector<Window> windows;
    // Keyed by the exact text of the path. Unlike on Windows, letter case counts, so a test must
    // add a file under the very spelling the launcher composes.
    std::map<std::u16string, File> files;

    std::vector<Call> calls;
    std::vector<ModulePathRequest> modulePathRequests;
    std::vector<ProcessCreation> processCreations;
    std::vector<Wait> waits;
    std::vector<WindowLookup> windowLookups;
    std::vector<MessageBox> messageBoxes;
};

// One world for the whole process, without locking: runs must follow one another, each after its
// own Reset.
World world;

// Stand-ins for handles: distinct, non-null, never dereferenced.
HANDLE const SetupProcessHandle = reinterpret_cast<HANDLE>(0x5e7);
HANDLE const SetupThreadHandle = reinterpret_cast<HANDLE>(0x5e8);
HWND const WindowHandle = reinterpret_cast<HWND>(0x717);
HMODULE const Kernel32Handle = reinterpret_cast<HMODULE>(0x7c800000);

constexpr Moment StuckAfter = 60 * 60 * 1000;
// Nor makes this many calls without the clock moving unless it loops without sleeping (the
// clock moves only when it sleeps or waits, so such a loop would never end).
constexpr std::size_t CallsAtOneMomentAtMost = 100000;

// ASCII text (names, numbers) as UTF-16.
std::u16string Widened(const std::string& ascii)
{
    // Each char becomes one UTF-16 unit, which is right for ASCII alone; a multi-byte character
    // would come out as several wrong units.
    return std::u16string(ascii.begin(), ascii.end());
}

// The text of an argument that may be null.
std::u16string TextOf(LPCWSTR text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Each operation calls this first, before it moves the clock, so a Sleep is listed at the moment
// it began. The first call at a moment counts as 0, the second as 1, and so on until the limit is
// passed.
void Record(const char* operation, std::u16string argument = {})
{
    if (!world.calls.empty() && world.calls.back().at == world.now) {
        if (++world.callsAtThisMoment > CallsAtOneMomentAtMost)
            throw std::runtime_error("the launcher made more than " + std::to_string(CallsAtOneMomentAtMost) +
                                     " platform calls without sleeping or waiting: it loops without end");
    } else {
        world.callsAtThisMoment = 0;
    }
    world.calls.push_back({operation, std::move(argument), world.now});
}

// Not part of the global API below: the launcher can reach it only through the pointer
// GetProcAddress returns, as on Windows. The flags are recorded in decimal, so 0x800 reads "2048".
BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags)
{
    Record("SetDefaultDllDirectories", Widened(std::to_string(directoryFlags)));
    return world.dllDirectories == DllDirectories::Failing ? FALSE : TRUE;
}

std::u16string AsciiUpper(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

}  // namespace

// The operation, then a space and its argument if it has one: "Sleep 10", but plain
// "GetTickCount".
std::u16string Call::Line() const
{
    return Widened(operation) + (argument.empty() ? u"" : u" " + argument);
}

// Drops all settings and records of the run before, so it must come ahead of the setters. A
// startTick just below 2^32 makes the tick counter wrap during the run.
void Reset(DWORD startTick)
{
    world = World{};
    world.startTick = startTick;
    // With this path the launcher looks for its leftover at "C:\pkg\_ISDEL.EXE".
    world.modulePath = u"C:\\pkg\\launcher.exe";
    world.setupRunTime = 3000;
}

Moment Now() { return world.now; }

// Added to every Sleep: with an overshoot of 5, Sleep(10) moves the clock by 15.
void SetSleepOvershoot(Moment milliseconds) { world.sleepOvershoot = milliseconds; }

void SetModulePath(const std::u16string& path, CutShort cutShort)
{
    world.modulePath = path;
    world.cutShort = cutShort;
}

void SetDllDirectories(DllDirectories support) { world.dllDirectories = support; }
void FailModulePath() { world.modulePathFails = true; }
void SetSetupRunTime(Moment milliseconds) { world.setupRunTime = milliseconds; }
void FailProcessCreation() { world.processCreationFails = true; }

void AddWindow(const std::u16string& className, Moment from, Moment until)
{
    world.windows.push_back({className, from, until});
}

void AddFile(const std::u16string& path, DWORD attributes, Moment inUseUntil, DWORD deletionError)
{
    // Adding a path a second time replaces the earlier file.
    world.files[path] = {attributes, inUseUntil, deletionError};
}

bool FileExists(const std::u16string& path) { return world.files.count(path) != 0; }

// These references lead into the world itself: they show calls made later too, and a Reset empties
// what they refer to.
const std::vector<Call>& Calls() { return world.calls; }
const std::vector<ModulePathRequest>& ModulePathRequests() { return world.modulePathRequests; }
const std::vector<ProcessCreation>& ProcessCreations() { return world.processCreations; }
const std::vector<Wait>& Waits() { return world.waits; }
const std::vector<WindowLookup>& WindowLookups() { return world.windowLookups; }
const std::vector<MessageBox>& MessageBoxes() { return world.messageBoxes; }

}  // namespace simulation

using namespace simulation;

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    const std::u16string name = TextOf(moduleName);
    Record("GetModuleHandleW", name);
    // Only KERNEL32 is asked for; module names are not case-sensitive.
    return AsciiUpper(name) == u"KERNEL32.DLL" ? Kernel32Handle : nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procedureName)
{
    const std::string name = procedureName != nullptr ? procedureName : "";
    Record("GetProcAddress", Widened(name));
    if (module != Kernel32Handle || name != "SetDefaultDllDirectories" ||
        world.dllDirectories == DllDirectories::Missing)
        return nullptr;
    // The launcher casts the pointer back to the function's real type before calling it; a call
    // through any other type would be undefined.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(SetDefaultDllDirectories));
}

DWORD GetLastError()
{
    Record("GetLastError");
    return world.lastError;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    Record("GetModuleFileNameW");
    world.modulePathRequests.push_back({module != nullptr, size});
    if (world.modulePathFails || size == 0)
        return 0;
    const std::u16string& path = world.modulePath;
    // Strictly less, since the NUL needs a unit too: with a size of 260, a path of 259 units fits
    // and returns 259, while one of 260 is cut short.
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
        return static_cast<DWORD>(path.size());
    }
    // Cut short: the result is the buffer size, and the path is not whole.
    if (world.cutShort == CutShort::Terminated) {
        std::memcpy(fileName, path.data(), (size - 1) * sizeof(WCHAR));
        fileName[size - 1] = u'\0';
    } else {
        std::memcpy(fileName, path.data(), size * sizeof(WCHAR));
    }
    return size;
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    // Copied at once: the launcher later composes the leftover's path in the same buffer, and the
    // record must keep the command line.
    const std::u16string line = TextOf(commandLine);
    Record("CreateProcessW", line);
    ProcessCreation creation{};
    creation.applicationNameGiven = applicationName != nullptr;
    creation.commandLine = line;
    creation.processAttributesGiven = processAttributes != nullptr;
    creation.threadAttributesGiven = threadAttributes != nullptr;
    creation.inheritHandles = inheritHandles;
    creation.creationFlags = creationFlags;
    creation.environmentGiven = environment != nullptr;
    creation.currentDirectoryGiven = currentDirectory != nullptr;
    if (startupInfo != nullptr)
        creation.startupInfo = *startupInfo;
    creation.processInformationGiven = processInformation != nullptr;
    // Starting the setup takes no simulated time. Started at 0 with a run time of 3000, it ends at
    // 3000. On failure the handle stays null, and the return value follows from that.
    if (!world.processCreationFails && processInformation != nullptr) {
        creation.processHandle = SetupProcessHandle;
        *processInformation = {SetupProcessHandle, SetupThreadHandle, 4242, 4243};
        world.setupEndsAt = world.now + world.setupRunTime;
    }
    // Failed attempts are recorded as well, with a null process handle.
    world.processCreations.push_back(creation);
    return creation.processHandle != nullptr ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Record("WaitForSingleObject");
    world.waits.push_back({handle, milliseconds});
    // Only the setup process is ever waited for; the wait lasts until it has ended.
    if (handle == SetupProcessHandle && milliseconds == INFINITE && world.setupEndsAt > world.now)
        world.now = world.setupEndsAt;
    // WAIT_OBJECT_0. A wait on another handle, or one with a time limit, also returns this at once
    // and leaves the clock alone.
    return 0;
}

DWORD GetTickCount()
{
    Record("GetTickCount");
    // 32 bits, wrapping like the real counter after 49.7 days.
    return static_cast<DWORD>(world.startTick + world.now);
}

void Sleep(DWORD milliseconds)
{
    Record("Sleep", Widened(std::to_string(milliseconds)));
    world.now += milliseconds + world.sleepOvershoot;
    // No run of the launcher takes an hour of simulated time unless it is stuck in a loop.
    if (world.now > StuckAfter)
        throw std::runtime_error("the launcher has slept for a simulated hour: it is stuck");
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    const std::u16string wanted = TextOf(className);
    Record("FindWindowW", wanted);
    bool found = false;
    for (const Window& window : world.windows) {
        // The class name must match exactly, letter case included. A window name is only noted in
        // the record and does not narrow the search.
        if (window.className == wanted && window.from <= world.now && world.now < window.until)
            found = true;
    }
    world.windowLookups.push_back({wanted, windowName != nullptr, found});
    return found ? WindowHandle : nullptr;
}

// A failure sets the last error that RemoveLeftoverFile bases its choice on, to retry or give up;
// a success leaves the last error as it was.
BOOL DeleteFileW(LPCWSTR fileName)
{
    Record("DeleteFileW", fileName);
    const auto file = world.files.find(fileName);
    if (file == world.files.end()) {
        world.lastError = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    // Folders and read-only files resist deletion; files still open or running, or on a
    // medium that refuses, resist until their moment.
    if ((file->second.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        world.lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    // A file in use until 5000 refuses at 4999 and goes at 5000.
    if (world.now < file->second.inUseUntil) {
        world.lastError = file->second.deletionError;
        return FALSE;
    }
    world.files.erase(file);
    return TRUE;
}

// Overwriting the last error makes the order of calls matter: if RemoveLeftoverFile read it after
// this query, a file in use would yield ERROR_SUCCESS and the launcher would give up after one
// try.
DWORD GetFileAttributesW(LPCWSTR fileName)
{
    Record("GetFileAttributesW", fileName);
    const auto file = world.files.find(fileName);
    // The last error is the query's own afterwards, whatever it was before.
    world.lastError = file == world.files.end() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    return file == world.files.end() ? INVALID_FILE_ATTRIBUTES : file->second.attributes;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    Record("MessageBoxW", text);
    // The texts are kept as shown. The clock does not move, so a box adds nothing to the length of
    // a run.
    world.messageBoxes.push_back({owner, text, caption, type});
    return 1;  // IDOK: the user dismissed the box at once
}
