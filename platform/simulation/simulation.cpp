// The simulated platform: the Win32 operations of win32.h over the world of simulation.h.
#include "simulation.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace simulation {
namespace {

struct Window {
    std::string className;
    Moment from;
    Moment until;
};

struct File {
    DWORD attributes;
    Moment inUseUntil;
    DWORD deletionError;
};

struct World {
    DWORD startTick = 0;
    Moment now = 0;
    DWORD lastError = ERROR_SUCCESS;

    DllDirectories dllDirectories = DllDirectories::Settable;

    bool modulePathFails = false;
    std::string modulePath;
    CutShort cutShort = CutShort::Terminated;

    bool processCreationFails = false;
    Moment setupRunTime = 0;
    Moment setupEndsAt = Never;

    std::vector<Window> windows;
    std::map<std::string, File> files;

    std::vector<Call> calls;
    std::vector<ModulePathRequest> modulePathRequests;
    std::vector<ProcessCreation> processCreations;
    std::vector<Wait> waits;
    std::vector<WindowLookup> windowLookups;
    std::vector<MessageBox> messageBoxes;
};

World world;

// Stand-ins for handles: distinct, non-null, never dereferenced.
HANDLE const SetupProcessHandle = reinterpret_cast<HANDLE>(0x5e7);
HANDLE const SetupThreadHandle = reinterpret_cast<HANDLE>(0x5e8);
HWND const WindowHandle = reinterpret_cast<HWND>(0x717);
HMODULE const Kernel32Handle = reinterpret_cast<HMODULE>(0x7c800000);

constexpr Moment StuckAfter = 60 * 60 * 1000;

void Record(const char* operation, std::string argument = {})
{
    world.calls.push_back({operation, std::move(argument), world.now});
}

BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags)
{
    Record("SetDefaultDllDirectories", std::to_string(directoryFlags));
    return world.dllDirectories == DllDirectories::Failing ? FALSE : TRUE;
}

std::string AsciiUpper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Lead bytes of code page 932 (Shift_JIS): the first byte of a double-byte character.
bool IsLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

void Reset(DWORD startTick)
{
    world = World{};
    world.startTick = startTick;
    world.modulePath = "C:\\pkg\\launcher.exe";
    world.setupRunTime = 3000;
}

Moment Now() { return world.now; }

void SetModulePath(const std::string& path, CutShort cutShort)
{
    world.modulePath = path;
    world.cutShort = cutShort;
}

void SetDllDirectories(DllDirectories support) { world.dllDirectories = support; }
void FailModulePath() { world.modulePathFails = true; }
void SetSetupRunTime(Moment milliseconds) { world.setupRunTime = milliseconds; }
void FailProcessCreation() { world.processCreationFails = true; }

void AddWindow(const std::string& className, Moment from, Moment until)
{
    world.windows.push_back({className, from, until});
}

void AddFile(const std::string& path, DWORD attributes, Moment inUseUntil, DWORD deletionError)
{
    world.files[path] = {attributes, inUseUntil, deletionError};
}

bool FileExists(const std::string& path) { return world.files.count(path) != 0; }

const std::vector<Call>& Calls() { return world.calls; }
const std::vector<ModulePathRequest>& ModulePathRequests() { return world.modulePathRequests; }
const std::vector<ProcessCreation>& ProcessCreations() { return world.processCreations; }
const std::vector<Wait>& Waits() { return world.waits; }
const std::vector<WindowLookup>& WindowLookups() { return world.windowLookups; }
const std::vector<MessageBox>& MessageBoxes() { return world.messageBoxes; }

}  // namespace simulation

using namespace simulation;

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    const std::string name = moduleName != nullptr ? moduleName : "";
    Record("GetModuleHandleA", name);
    // Only KERNEL32 is asked for; module names are not case-sensitive.
    return AsciiUpper(name) == "KERNEL32.DLL" ? Kernel32Handle : nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procedureName)
{
    const std::string name = procedureName != nullptr ? procedureName : "";
    Record("GetProcAddress", name);
    if (module != Kernel32Handle || name != "SetDefaultDllDirectories" ||
        world.dllDirectories == DllDirectories::Missing)
        return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(SetDefaultDllDirectories));
}

DWORD GetLastError()
{
    Record("GetLastError");
    return world.lastError;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    Record("GetModuleFileNameA");
    world.modulePathRequests.push_back({module != nullptr, size});
    if (world.modulePathFails || size == 0)
        return 0;
    const std::string& path = world.modulePath;
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    // Cut short: the result is the buffer size, and the path is not whole.
    if (world.cutShort == CutShort::Terminated) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
    } else {
        std::memcpy(fileName, path.data(), size);
    }
    return size;
}

LPSTR CharNextA(LPCSTR position)
{
    const char* next = position;
    if (*next != '\0') {
        // A lead byte takes its trail byte along, unless the string ends after it.
        if (IsLeadByte(static_cast<unsigned char>(*next)) && next[1] != '\0')
            ++next;
        ++next;
    }
    return const_cast<LPSTR>(next);
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    const std::string line = commandLine != nullptr ? commandLine : "";
    Record("CreateProcessA", line);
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
    if (!world.processCreationFails && processInformation != nullptr) {
        creation.processHandle = SetupProcessHandle;
        *processInformation = {SetupProcessHandle, SetupThreadHandle, 4242, 4243};
        world.setupEndsAt = world.now + world.setupRunTime;
    }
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
    Record("Sleep", std::to_string(milliseconds));
    world.now += milliseconds;
    // No run of the launcher takes an hour of simulated time unless it is stuck in a loop.
    if (world.now > StuckAfter)
        throw std::runtime_error("the launcher has slept for a simulated hour: it is stuck");
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    const std::string wanted = className != nullptr ? className : "";
    Record("FindWindowA", wanted);
    bool found = false;
    for (const Window& window : world.windows) {
        if (window.className == wanted && window.from <= world.now && world.now < window.until)
            found = true;
    }
    world.windowLookups.push_back({wanted, windowName != nullptr, found});
    return found ? WindowHandle : nullptr;
}

BOOL DeleteFileA(LPCSTR fileName)
{
    Record("DeleteFileA", fileName);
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
    if (world.now < file->second.inUseUntil) {
        world.lastError = file->second.deletionError;
        return FALSE;
    }
    world.files.erase(file);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    Record("GetFileAttributesA", fileName);
    const auto file = world.files.find(fileName);
    // The last error is the query's own afterwards, whatever it was before.
    world.lastError = file == world.files.end() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    return file == world.files.end() ? INVALID_FILE_ATTRIBUTES : file->second.attributes;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    Record("MessageBoxA", text);
    world.messageBoxes.push_back({owner, text, caption, type});
    return 1;  // IDOK: the user dismissed the box at once
}
