#include "launcher_run.h"

#include "files.h"
#include "owned.h"
#include "processes.h"
#include "text.h"

#include <atomic>
#include <list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr DWORD LauncherTimeLimit = 90000;
constexpr DWORD DesktopReadyLimit = 60000;
constexpr DWORD ReaderFoundBox = 0;
// The processes of one run: the launcher, its setup and the installer the setup hands over to.
constexpr std::size_t ProcessesOfARun = 3;

// A program that does not end in time is ended by its owner as the throw leaves the run.
void WaitOrThrow(const OwnedProcess& process, const std::string& what)
{
    if (WaitForSingleObject(process.Get(), LauncherTimeLimit) != WAIT_OBJECT_0)
        throw std::runtime_error(what + " did not end in time");
}

// The name of a process that joined the run's job, where it is one the run counts: empty for one
// of the system's own (a desktop's explorer, which Wine starts from the first process that needs
// one) and for one that has already gone. False where its program file cannot be read yet; then
// the process is held, so that its id stays its own until it is looked at again.
bool CountedName(const OwnedJob& job, DWORD processId, OwnedHandle& held, std::wstring& name)
{
    if (!held.Valid())
        held = OpenJobMember(job.Get(), processId);
    const JobMember member = CountedJobMember(held.Get());
    if (member.kind == JobMember::Kind::BeingStarted)
        return false;
    name = member.name;
    return true;
}

// Waits for the launcher as WaitOrThrow does, and throws as soon as more processes have run in
// its job than a run has: a launcher that starts itself starts a chain without end. The job's
// port reports each process that joins it once; the box reader and the system's own are not
// counted.
void WaitForTheLauncher(const OwnedProcess& launcher, const OwnedJob& job, DWORD boxReader)
{
    const DWORD launcherId = GetProcessId(launcher.Get());
    std::vector<std::pair<DWORD, std::wstring>> started;  // the run's processes but the launcher
    std::list<std::pair<DWORD, OwnedHandle>> unread;       // joined, their program files not read yet
    const DWORD waitStarted = GetTickCount();
    for (;;) {
        if (GetTickCount() - waitStarted >= LauncherTimeLimit)
            throw std::runtime_error("the launcher did not end in time");
        if (WaitForSingleObject(launcher.Get(), 0) == WAIT_OBJECT_0)
            return;
        OwnedJob::JobEvent event{};
        if (job.NextEvent(unread.empty() ? 500 : 20, event) && event.kind == OwnedJob::JobEvent::Kind::Joined &&
            event.processId != launcherId && event.processId != boxReader)
            unread.emplace_back(event.processId, OwnedHandle());
        for (auto process = unread.begin(); process != unread.end();) {
            std::wstring name;
            if (!CountedName(job, process->first, process->second, name)) {
                ++process;
                continue;
            }
            if (!name.empty())
                started.emplace_back(process->first, name);
            process = unread.erase(process);
        }
        if (1 + started.size() > ProcessesOfARun) {
            std::wstring names;
            for (const auto& process : started)
                names += L" " + process.second + L" (id " + std::to_wstring(process.first) + L")";
            throw std::runtime_error("the launcher started itself: " + std::to_string(1 + started.size()) +
                                     " processes in its run (the launcher and" + Utf8(names) +
                                     "), where the launcher, its setup and the setup's installer make " +
                                     std::to_string(ProcessesOfARun));
        }
    }
}

DWORD ExitCode(const OwnedProcess& process)
{
    DWORD exitCode = 0;
    GetExitCodeProcess(process.Get(), &exitCode);
    return exitCode;
}

// The run's one program on its desktop, message_box_reader.exe keeping it: started there, and
// again every 100 ms until one could create a window, and that one kept running, to read the
// launcher's box once it is told which process that is. So the setup's installer can show its
// window and the launcher its box: under Wine a burst of new desktops on a busy machine can keep
// a desktop's explorer from being ready for a while, a program that came before then has no
// window for its whole life, and the explorer leaves a second after the desktop's last other
// program, and the run would fail for the machine, not the launcher.
class BoxReader {
public:
    BoxReader(HANDLE job, const std::wstring& desktopName, const std::wstring& file)
        : eventName_(desktopName), file_(file), ready_(MakeEvent(L" ready")), started_(MakeEvent(L" started")),
          reader_(StartUntilReady(job, desktopName))
    {
    }

    // Tells the reader the launcher's process, whose box it is to read.
    void ReadTheBoxOf(HANDLE launcher) const
    {
        WriteFileBytes(file_, std::to_string(GetProcessId(launcher)));
        SetEvent(started_.Get());
    }
    // Once the launcher has ended: what the reader read, where it found a box.
    bool BoxFound(BoxReading& reading) const
    {
        WaitOrThrow(reader_, "the message box reader");
        if (ExitCode(reader_) != ReaderFoundBox)
            return false;
        reading = BoxReadingOf(ReadFileBytes(file_));
        return true;
    }
    DWORD ProcessId() const { return GetProcessId(reader_.Get()); }

private:
    OwnedHandle MakeEvent(const wchar_t* what) const
    {
        OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, (eventName_ + what).c_str()));
        if (!event.Valid())
            throw std::runtime_error("cannot make an event (error " + std::to_string(GetLastError()) + ")");
        return event;
    }

    OwnedProcess StartUntilReady(HANDLE job, const std::wstring& desktopName) const
    {
        const DWORD started = GetTickCount();
        for (;;) {
            OwnedProcess reader = StartProgramInJob(job, BuildFolder() + L"\\message_box_reader.exe",
                                                    L"keeping \"" + eventName_ + L"\" \"" + file_ + L"\"", L"",
                                                    desktopName, false, L"");
            const HANDLE readyOrEnded[] = {ready_.Get(), reader.Get()};
            const DWORD waited = WaitForMultipleObjects(2, readyOrEnded, FALSE, LauncherTimeLimit);
            if (waited == WAIT_OBJECT_0)
                return reader;
            if (waited != WAIT_OBJECT_0 + 1)
                throw std::runtime_error("the message box reader did not start in time");
            if (ExitCode(reader) != BoxReaderMadeNoWindow)
                throw std::runtime_error("the message box reader failed (exit code " +
                                         std::to_string(ExitCode(reader)) + ")");
            if (GetTickCount() - started >= DesktopReadyLimit)
                throw std::runtime_error("the run's desktop could hold no window after " +
                                         std::to_string(DesktopReadyLimit / 1000) + " s");
            Sleep(100);
        }
    }

    std::wstring eventName_;
    std::wstring file_;
    OwnedHandle ready_;
    OwnedHandle started_;
    OwnedProcess reader_;
};

// The caller's error mode as the conditions ask, for as long as a start takes: a process passes
// its error mode on to the programs it starts.
class ErrorModeOfAStart {
public:
    explicit ErrorModeOfAStart(const LaunchConditions& conditions)
        : set_(conditions.ownErrorMode), previous_(set_ ? SetErrorMode(conditions.errorMode) : 0)
    {
    }
    ErrorModeOfAStart(const ErrorModeOfAStart&) = delete;
    ErrorModeOfAStart& operator=(const ErrorModeOfAStart&) = delete;
    ~ErrorModeOfAStart()
    {
        if (set_)
            SetErrorMode(previous_);
    }

private:
    bool set_;
    UINT previous_;
};

// A temporary file that is removed when its owner goes.
class TemporaryFile {
public:
    TemporaryFile()
    {
        wchar_t folder[MAX_PATH];
        wchar_t file[MAX_PATH];
        if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"box", 0, file) == 0)
            throw std::runtime_error("cannot make a temporary file (error " + std::to_string(GetLastError()) + ")");
        path_ = file;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

}  // namespace

LauncherRun RunLauncher(const std::wstring& launcherPath, const std::wstring& arguments,
                        const std::wstring& currentDirectory, const LaunchConditions& conditions)
{
    static std::atomic<int> runs{0};  // runs may go side by side
    const std::wstring desktopName =
        L"launcher-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
    HDESK created = CreateDesktopW(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (created == nullptr)
        throw std::runtime_error("cannot create a desktop (error " + std::to_string(GetLastError()) + ")");
    const OwnedDesktop desktop(created);
    const TemporaryFile boxTextFile;

    // Whatever the launcher starts ends with the run.
    const OwnedJob job;
    // In the job: the first program on a desktop has Wine start that desktop's explorer, which
    // outside the job would outlive the run (and hold the test program's output open).
    const BoxReader boxReader(job.Get(), desktopName, boxTextFile.Path());
    // The readers that saw no window have joined the job and gone: not the run's.
    job.ForgetEvents();
    const DWORD started = GetTickCount();
    const OwnedProcess launcher([&] {
        const ErrorModeOfAStart errorMode(conditions);
        return StartProgramInJob(job.Get(), launcherPath, arguments, currentDirectory, desktopName,
                                 conditions.inheritHandles, conditions.environment);
    }());
    if (conditions.started)
        conditions.started(launcher.Get());
    boxReader.ReadTheBoxOf(launcher.Get());

    LauncherRun run{};
    WaitForTheLauncher(launcher, job, boxReader.ProcessId());
    run.milliseconds = GetTickCount() - started;
    run.endedAt = TimesOf(launcher.Get()).ended;
    run.exitCode = ExitCode(launcher);
    BoxReading reading;
    run.boxShown = boxReader.BoxFound(reading);
    if (run.boxShown) {
        run.boxCaption = reading.caption;
        run.boxText = reading.text;
        run.boxIcon = reading.icon;
        run.boxButtons = reading.buttons;
        run.boxAnsiText = reading.ansiText;
    }
    return run;
}

LauncherRun RunLauncher(const PackageFolder& package, const std::wstring& arguments,
                        const std::wstring& currentDirectory, LaunchConditions conditions)
{
    conditions.environment = package.SetupEnvironment();
    return RunLauncher(package.Launcher(), arguments, currentDirectory, conditions);
}
