// Benchmark of the real launcher.exe: what it costs to start a setup through it, how soon it
// removes a released leftover, and what it uses while it waits. Prints one table of medians.
#include "files.h"
#include "launcher_run.h"
#include "package_folder.h"
#include "processes.h"
#include "side_by_side.h"
#include "stand_in_setup_protocol.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int StartRuns = 30;
constexpr DWORD SettleTime = 300;
constexpr int ReleaseRuns = 20;
constexpr int FullRuns = 3;

double CounterMilliseconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LONGLONG Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// From asking for the process to the stand-in setup running, in milliseconds.
double TimeToSetupRunning(const PackageFolder& package, const std::wstring& program)
{
    DeleteFileW(package.SetupRecordPath().c_str());
    const std::wstring environment = package.SetupEnvironment();
    const LONGLONG asked = Counter();
    const OwnedProcess process = StartProgram(program, L"", L"", L"", false, environment);
    SetupRecord setup;
    while (!TryReadSetupRecord(package.SetupRecordPath(), setup))
        Sleep(1);
    const LONGLONG running = static_cast<LONGLONG>(setup.startedAt);
    // Only the start is measured: the launcher's wait that follows is cut short.
    WaitForSingleObject(process.Get(), 100);
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), INFINITE);
    return CounterMilliseconds(running - asked);
}

// From the holder of "_ISDEL.EXE" letting go to the file being gone, in milliseconds.
double ReleaseLatency(int run)
{
    PackageFolder package("bench-release-" + std::to_string(run));
    package.AddSetup({1500});  // the installer window ends the launcher's wait after a second
    const std::wstring leftover = package.In(L"_ISDEL.EXE");
    WriteFileBytes(leftover, "leftover");
    HANDLE held = CreateFileW(leftover.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const OwnedProcess launcher = StartProgram(package.Launcher(), L"", L"", L"", false, package.SetupEnvironment());
    Sleep(2500);  // by now the launcher is retrying the deletion
    if (WaitForSingleObject(launcher.Get(), 0) == WAIT_OBJECT_0)
        throw std::runtime_error("the launcher ended while the leftover was held");

    const LONGLONG released = Counter();
    CloseHandle(held);
    while (PathExists(leftover))
        ;  // spin: the figure is the launcher's latency, not this loop's
    const LONGLONG gone = Counter();
    WaitForSingleObject(launcher.Get(), INFINITE);
    return CounterMilliseconds(gone - released);
}

// A CPU time read while the program ran (see RunningCpuTime): after its end, Wine gives none
// of another process. `read` is false where the system let none be read while it ran.
struct CpuReading {
    bool read = false;
    double milliseconds = 0;  // at the last reading
    double at = 0;            // the last reading's moment, in ms after the program started
};

struct FullRun {
    CpuReading cpu;
    CpuReading cpuAtWaiting;  // the first reading from WaitingFrom on
    double wallMilliseconds;
    double peakWorkingSetKiB;
};

// From here on the launcher is past its start and in the wait for the installer window.
constexpr DWORD WaitingFrom = 2000;

// Takes a reading of a running program's CPU time, at `at` ms after its start.
void Read(HANDLE program, double at, CpuReading& reading)
{
    ULONGLONG cpu = 0;
    if (RunningCpuTime(program, cpu))
        reading = {true, cpu / 1e4, at};
}

// Full runs without an installer window, side by side on a desktop where no window can come
// up: the launcher waits the whole ten seconds. Its CPU time is read every 100 ms while it runs.
std::vector<FullRun> FullRunsWithoutWindow()
{
    const wchar_t* desktopName = L"launcher-benchmark-full-runs";
    HDESK desktop = CreateDesktopW(desktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    std::vector<PackageFolder> packages;
    std::vector<OwnedProcess> launchers;
    for (int run = 0; run < FullRuns; ++run) {
        packages.emplace_back("bench-full-" + std::to_string(run));
        packages.back().AddSetup();
    }
    const DWORD started = GetTickCount();
    for (const PackageFolder& package : packages)
        launchers.push_back(StartProgram(package.Launcher(), L"", L"", desktopName, false, package.SetupEnvironment()));

    std::vector<FullRun> runs(FullRuns);
    std::vector<SIZE_T> peaks(FullRuns, 0);
    for (bool running = true; running;) {
        running = false;
        const double at = GetTickCount() - started;
        for (int run = 0; run < FullRuns; ++run) {
            const HANDLE launcher = launchers[run].Get();
            if (WaitForSingleObject(launcher, 0) != WAIT_TIMEOUT)
                continue;
            running = true;
            Read(launcher, at, runs[run].cpu);
            if (at >= WaitingFrom && !runs[run].cpuAtWaiting.read)
                Read(launcher, at, runs[run].cpuAtWaiting);
            PROCESS_MEMORY_COUNTERS counters = {};
            counters.cb = sizeof counters;
            if (GetProcessMemoryInfo(launcher, &counters, sizeof counters))
                peaks[run] = std::max(peaks[run], counters.PeakWorkingSetSize);
        }
        Sleep(100);
    }
    for (int run = 0; run < FullRuns; ++run) {
        const ProcessTimes times = TimesOf(launchers[run].Get());
        runs[run].wallMilliseconds = (times.ended - times.created) / 1e4;
        runs[run].peakWorkingSetKiB = peaks[run] / 1024.0;
    }
    CloseDesktop(desktop);
    return runs;
}

// CPU time of a process that starts, loads what the launcher loads and ends at once: what any
// such program costs the platform, before it does anything of its own; read as often as the
// system allows while it runs.
CpuReading IdleProgramCpu()
{
    std::vector<double> cpu;
    for (int run = 0; run < FullRuns; ++run) {
        const OwnedProcess idle = StartProgram(BuildFolder() + L"\\idle_gui_program.exe");
        CpuReading reading;
        const DWORD started = GetTickCount();
        while (WaitForSingleObject(idle.Get(), 1) == WAIT_TIMEOUT)
            Read(idle.Get(), GetTickCount() - started, reading);
        if (!reading.read)
            return {};
        cpu.push_back(reading.milliseconds);
    }
    return {true, Median(cpu), 0};
}

}  // namespace

int main()
{
    try {
        PackageFolder startPackage("bench-start");
        startPackage.AddSetup();
        const std::wstring minimalLauncher = startPackage.In(L"minimal_launcher.exe");
        CopyFileOrThrow(BuildFolder() + L"\\minimal_launcher.exe", minimalLauncher);
        const std::wstring starters[] = {startPackage.Launcher(), minimalLauncher, startPackage.In(L"SETUP.EXE")};
        std::vector<double> starts[3];
        // Side by side, so that whatever the machine does meanwhile weighs on all three alike. A
        // start is slowed by the end of the one before it (Wine tears processes down after they
        // have ended), so each waits for that to settle, and the order turns from run to run.
        for (int run = 0; run < StartRuns; ++run) {
            for (int i = 0; i < 3; ++i) {
                const int starter = (run + i) % 3;
                Sleep(SettleTime);
                starts[starter].push_back(TimeToSetupRunning(startPackage, starters[starter]));
            }
        }
        const std::vector<double>& viaLauncher = starts[0];
        const std::vector<double>& viaMinimal = starts[1];
        const std::vector<double>& direct = starts[2];

        std::vector<double> latencies;
        for (int run = 0; run < ReleaseRuns; ++run)
            latencies.push_back(ReleaseLatency(run));

        std::vector<double> cpu, cpuAt, wall, waitingShare, peak;
        bool cpuRead = true;
        for (const FullRun& run : FullRunsWithoutWindow()) {
            cpuRead = cpuRead && run.cpu.read && run.cpuAtWaiting.read && run.cpu.at > run.cpuAtWaiting.at;
            cpu.push_back(run.cpu.milliseconds);
            cpuAt.push_back(run.cpu.at);
            wall.push_back(run.wallMilliseconds);
            waitingShare.push_back(100.0 * (run.cpu.milliseconds - run.cpuAtWaiting.milliseconds) /
                                   (run.cpu.at - run.cpuAtWaiting.at));
            peak.push_back(run.peakWorkingSetKiB);
        }

        const CpuReading idleCpu = IdleProgramCpu();
        const double launcherStart = Median(viaLauncher), minimalStart = Median(viaMinimal);
        const double directStart = Median(direct);
        std::printf("| figure | median | target |\n|---|---|---|\n");
        std::printf("| start: harness to setup running, through the launcher (%d runs) | %.1f ms | |\n", StartRuns,
                    launcherStart);
        std::printf("| start: harness to setup running, through the least possible launcher (%d runs) | %.1f ms | |\n",
                    StartRuns, minimalStart);
        std::printf("| start: harness to setup running, setup started itself (%d runs) | %.1f ms | |\n", StartRuns,
                    directStart);
        std::printf("| start ratio: launcher to least possible launcher | %.2f | |\n", launcherStart / minimalStart);
        std::printf("| start ratio: launcher to setup started itself | %.2f | |\n", launcherStart / directStart);
        std::printf("| release latency: holder lets go to file gone (%d runs) | %.1f ms | at most 20 ms |\n",
                    ReleaseRuns, Median(latencies));
        // The CPU figures only where they could be read while the programs ran: read after
        // their end, as Wine has it, they would be another process's.
        const char* unreadable = "cannot be read on this system (no CPU time of another process while it runs)";
        if (cpuRead)
            std::printf("| launcher CPU time (user + kernel), full run without window, to its last reading %.0f ms "
                        "after its start (%d runs) | %.1f ms = %.3f %% | at most 1 %% |\n",
                        Median(cpuAt), FullRuns, Median(cpu), 100.0 * Median(cpu) / Median(cpuAt));
        else
            std::printf("| launcher CPU time (user + kernel), full run without window | %s | at most 1 %% |\n", unreadable);
        if (idleCpu.read)
            std::printf("| CPU time of a GUI program that only starts and ends, to its last reading (%d runs) | "
                        "%.1f ms | |\n", FullRuns, idleCpu.milliseconds);
        else
            std::printf("| CPU time of a GUI program that only starts and ends | %s | |\n", unreadable);
        if (cpuRead && idleCpu.read)
            std::printf("| launcher CPU time beyond that, over its full run | %.1f ms = %.3f %% | at most 1 %% |\n",
                        Median(cpu) - idleCpu.milliseconds, 100.0 * (Median(cpu) - idleCpu.milliseconds) / Median(cpuAt));
        else
            std::printf("| launcher CPU time beyond that, over its full run | %s | at most 1 %% |\n", unreadable);
        if (cpuRead)
            std::printf("| launcher CPU time while it waits, from %lu ms after its start to its last reading | "
                        "%.3f %% | |\n", static_cast<unsigned long>(WaitingFrom), Median(waitingShare));
        else
            std::printf("| launcher CPU time while it waits | %s | |\n", unreadable);
        std::printf("| launcher full run without window, start to end (%d runs) | %.0f ms | |\n", FullRuns, Median(wall));
        std::printf("| launcher peak working set (%d runs) | %.0f KiB | |\n", FullRuns, Median(peak));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
}
