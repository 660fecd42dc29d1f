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
    const LONGLONG asked = Counter();
    HANDLE process = StartProgram(program);
    SetupRecord setup;
    while (!TryReadSetupRecord(package.SetupRecordPath(), setup))
        Sleep(1);
    const LONGLONG running = static_cast<LONGLONG>(setup.startedAt);
    // Only the start is measured: the launcher's wait that follows is cut short.
    WaitForSingleObject(process, 100);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return CounterMilliseconds(running - asked);
}

// From the holder of "_ISDEL.EXE" letting go to the file being gone, in milliseconds.
double ReleaseLatency(int run)
{
    PackageFolder package("bench-release-" + std::to_string(run));
    package.AddSetup(1500);  // the installer window ends the launcher's wait after a second
    const std::wstring leftover = package.In(L"_ISDEL.EXE");
    WriteFileBytes(leftover, "leftover");
    HANDLE held = CreateFileW(leftover.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE launcher = StartProgram(package.Launcher());
    Sleep(2500);  // by now the launcher is retrying the deletion
    if (WaitForSingleObject(launcher, 0) == WAIT_OBJECT_0)
        throw std::runtime_error("the launcher ended while the leftover was held");

    const LONGLONG released = Counter();
    CloseHandle(held);
    while (PathExists(leftover))
        ;  // spin: the figure is the launcher's latency, not this loop's
    const LONGLONG gone = Counter();
    WaitForSingleObject(launcher, INFINITE);
    CloseHandle(launcher);
    return CounterMilliseconds(gone - released);
}

struct FullRun {
    double cpuMilliseconds;
    double wallMilliseconds;
    double waitingCpuShare;  // percent of the time from WaitingFrom on to the end
    double peakWorkingSetKiB;
};

// From here on the launcher is past its start and in the wait for the installer window.
constexpr DWORD WaitingFrom = 2000;

// Full runs without an installer window, side by side on a desktop where no window can come
// up: the launcher waits the whole ten seconds.
std::vector<FullRun> FullRunsWithoutWindow()
{
    const wchar_t* desktopName = L"launcher-benchmark-full-runs";
    HDESK desktop = CreateDesktopW(desktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    std::vector<PackageFolder> packages;
    std::vector<HANDLE> launchers;
    for (int run = 0; run < FullRuns; ++run) {
        packages.emplace_back("bench-full-" + std::to_string(run));
        packages.back().AddSetup();
    }
    const DWORD started = GetTickCount();
    for (const PackageFolder& package : packages)
        launchers.push_back(StartProgram(package.Launcher(), L"", L"", desktopName));

    std::vector<SIZE_T> peaks(FullRuns, 0);
    std::vector<ULONGLONG> cpuAtWaiting(FullRuns, 0);
    bool waitingSampled = false;
    for (bool running = true; running;) {
        running = false;
        const bool sampleWaiting = !waitingSampled && GetTickCount() - started >= WaitingFrom;
        for (int run = 0; run < FullRuns; ++run) {
            if (WaitForSingleObject(launchers[run], 0) != WAIT_TIMEOUT)
                continue;
            running = true;
            if (sampleWaiting)
                cpuAtWaiting[run] = CpuTimeOf(launchers[run]);
            PROCESS_MEMORY_COUNTERS counters = {};
            counters.cb = sizeof counters;
            if (GetProcessMemoryInfo(launchers[run], &counters, sizeof counters))
                peaks[run] = std::max(peaks[run], counters.PeakWorkingSetSize);
        }
        waitingSampled = waitingSampled || sampleWaiting;
        Sleep(100);
    }
    const DWORD waitingTime = GetTickCount() - started - WaitingFrom;

    std::vector<FullRun> runs;
    for (int run = 0; run < FullRuns; ++run) {
        const ProcessTimes times = TimesOf(launchers[run]);
        CloseHandle(launchers[run]);
        runs.push_back({times.cpu / 1e4, (times.ended - times.created) / 1e4,
                        100.0 * ((times.cpu - cpuAtWaiting[run]) / 1e4) / waitingTime, peaks[run] / 1024.0});
    }
    CloseDesktop(desktop);
    return runs;
}

// CPU time of a process that starts, loads what the launcher loads and ends at once: what any
// such program costs the platform, before it does anything of its own.
double IdleProgramCpuMilliseconds()
{
    std::vector<double> cpu;
    for (int run = 0; run < FullRuns; ++run) {
        HANDLE idle = StartProgram(BuildFolder() + L"\\idle_gui_program.exe");
        WaitForSingleObject(idle, INFINITE);
        cpu.push_back(TimesOf(idle).cpu / 1e4);
        CloseHandle(idle);
    }
    return Median(cpu);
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

        std::vector<double> cpu, wall, share, waitingShare, peak;
        for (const FullRun& run : FullRunsWithoutWindow()) {
            cpu.push_back(run.cpuMilliseconds);
            wall.push_back(run.wallMilliseconds);
            share.push_back(100.0 * run.cpuMilliseconds / run.wallMilliseconds);
            waitingShare.push_back(run.waitingCpuShare);
            peak.push_back(run.peakWorkingSetKiB);
        }

        const double idleCpu = IdleProgramCpuMilliseconds();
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
        std::printf("| launcher CPU time (user + kernel), full run without window (%d runs) | %.1f ms of %.0f ms "
                    "wall = %.3f %% | at most 1 %% |\n",
                    FullRuns, Median(cpu), Median(wall), Median(share));
        std::printf("| CPU time of a GUI program that only starts and ends (%d runs) | %.1f ms | |\n", FullRuns,
                    idleCpu);
        std::printf("| launcher CPU time beyond that, over its full run | %.1f ms = %.3f %% | at most 1 %% |\n",
                    Median(cpu) - idleCpu, 100.0 * (Median(cpu) - idleCpu) / Median(wall));
        std::printf("| launcher CPU time while it waits, from %lu ms after its start to its end | %.3f %% | |\n",
                    static_cast<unsigned long>(WaitingFrom), Median(waitingShare));
        std::printf("| launcher peak working set (%d runs) | %.0f KiB | |\n", FullRuns, Median(peak));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
}
