"""How often the end-to-end suite or the self-test kit fails a sound launcher on this machine:
runs it many times, side by side where asked, under a load of busy processes, each run in a Wine
prefix and on an X server of its own, and prints a table of each case, how many runs it failed,
how many of its runs it ran again where the system gave its installer no window, and the first
failure's words, then the range of each figure the timed cases measured (how close a sound
launcher comes to a bound). Not part of the test command: what it measures is the machine.

usage: scripts/soak.sh [--runs N] [--side-by-side K] [--load BUSY_PER_CORE] [--filter GTEST_FILTER]
                       [--launcher EXE] windows|kit|flake

  windows  the windows preset's suite, as ctest runs it (code pages 932 and 1252), one run at a time
  kit      the self-test kit, as run-tests.cmd runs it under Wine (its launcher.exe --launcher's)
  flake    a planted flake, a case that fails one run in three: the tool's own check
Exit status 0 when no case failed in any run, 1 when one did, 2 for wrong arguments."""

from __future__ import annotations

import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree
import zipfile
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager
from dataclasses import dataclass, field
from functools import partial
from pathlib import Path
from types import FrameType
from typing import Callable, Iterator

CHECKOUT = Path(__file__).resolve().parents[2]
BUILD = CHECKOUT / "build/windows"


@dataclass
class Result:
    """One case in one run: None where it passed or was skipped, else the failure's first words;
    the figures it measured, in milliseconds, by name; and how many of its runs side by side it
    ran again where the system gave no window."""
    case: str
    failure: str | None
    figures: dict[str, float] = field(default_factory=dict)
    repeats: int = 0


@dataclass
class Tally:
    runs: int = 0
    failed: int = 0
    repeats: int = 0
    first: str = ""
    figures: dict[str, list[float]] = field(default_factory=dict)


class Ending(Exception):
    """A run asked for a process once the soak had begun to end."""


@dataclass
class Soak:
    work: Path
    sessions: list[subprocess.Popen[bytes]] = field(default_factory=list)
    ending: bool = False
    lock: threading.Lock = field(default_factory=threading.Lock)

    def start(self, command: list[str], **options: object) -> subprocess.Popen[bytes]:
        """A process in a session of its own, ended with the soak; none once the soak ends (a run
        on another thread would otherwise start one that outlives it)."""
        with self.lock:
            if self.ending:
                raise Ending(command[0])
            process: subprocess.Popen[bytes] = subprocess.Popen(command, start_new_session=True, **options)  # type: ignore[call-overload]
            self.sessions.append(process)
        return process

    def stop(self, process: subprocess.Popen[bytes]) -> None:
        """Ends the process and all of its session."""
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def end(self) -> None:
        """Ends every process of the soak: those of its sessions, and those of its Wine prefixes,
        which are in none of them (Wine puts a program without a console in a session of its
        own, and its server is a daemon). Left, one would write its prefix again once the soak
        had removed it."""
        with self.lock:
            self.ending = True
        for process in self.sessions:
            self.stop(process)
        self.sessions.clear()
        # Until none is left: one may be starting another as it is ended.
        for _ in range(50):
            found = self.prefix_processes()
            if not found:
                break
            for pid in found:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)

    def prefix_processes(self) -> list[int]:
        """The processes whose Wine prefix lies in the soak's folder."""
        return [pid for pid, prefix, _ in wine_processes() if prefix.startswith(bytes(self.work) + b"/")]

    @contextmanager
    def display(self) -> Iterator[str]:
        """An X server of its own for a run, ended with it: one shared by runs side by side runs
        short of clients, and twenty left standing hold their memory to the soak's end."""
        read, write = os.pipe()
        server = self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        try:
            with os.fdopen(read) as number:
                display = ":" + number.readline().strip()
            yield display
        finally:
            self.stop(server)

    def load(self, per_core: int) -> None:
        for _ in range(per_core * (os.cpu_count() or 1)):
            self.start(["sh", "-c", "while :; do :; done"])


def wine_processes() -> list[tuple[int, bytes, bytes]]:
    """The processes with a WINEPREFIX in their environment: their ids, prefixes and command lines."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environment = (entry / "environ").read_bytes().split(b"\0")
            command_line = (entry / "cmdline").read_bytes()
        except OSError:
            continue  # ended, or not ours to read
        for variable in environment:
            if variable.startswith(b"WINEPREFIX="):
                found.append((int(entry.name), variable.removeprefix(b"WINEPREFIX="), command_line))
    return found


LEFT_RUNNING = "(programs of the kit left running)"
KIT_ENDED = "(programs the kit ended after their test program)"


def kit_ended(kit: Path) -> Result:
    """What the kit itself found still running after a test program's end, and ended: its
    time_limit.exe's records, each a failed case of the kit's verdict that no report holds."""
    lines = [record.read_text(encoding="utf-8", errors="replace").strip() for record in sorted(kit.glob("*.left-running.txt"))]
    return Result(KIT_ENDED, "; ".join(lines)[:200] if lines else None)


def left_running(prefix: Path, folder: str, seconds: float = 5) -> Result:
    """Whether a program of the kit's folder (a case's, or Wine's loader of one that never ran)
    still runs in the run's prefix the seconds after the kit's end: nothing of a case may outlive
    the kit."""
    deadline = time.monotonic() + seconds
    while True:
        left = [command_line.replace(b"\0", b" ").decode("utf-8", "replace").strip()
                for _, its_prefix, command_line in wine_processes()
                if its_prefix == bytes(prefix) and folder.encode() in command_line]
        if not left or time.monotonic() > deadline:
            return Result(LEFT_RUNNING, f"{len(left)} still running: {'; '.join(left)}"[:200] if left else None)
        time.sleep(0.2)


def junit_results(report: Path) -> list[Result]:
    """The cases of a CTest JUnit or GoogleTest XML report."""
    results = []
    for case in ElementTree.parse(report).iter("testcase"):
        name = case.get("name", "?").split("  # ")[0]  # CTest's names carry the parameter after it
        if case.get("classname") and "." not in name:
            name = f"{case.get('classname')}.{name}"
        figures, repeats = case_figures(case), case_repeats(case)
        failure = case.find("failure")
        if failure is None and case.get("status") not in ("fail", "failed"):
            results.append(Result(name, None, figures, repeats))
            continue
        words = (failure.get("message", "") if failure is not None else "") or (case.findtext("system-out") or "")
        results.append(Result(name, first_words(words), figures, repeats))
    return results


FIGURE_VALUE = r"(-?[0-9]+(?:\.[0-9]+)?) ms\b"


def case_figures(case: ElementTree.Element) -> dict[str, float]:
    """The figures a timed case measured: GoogleTest's report has each as a property "figure: <name>"
    whose value begins "<n> ms", CTest's the case's output line "figure: <name>: <n> ms ..."."""
    figures = {}
    for recorded in case.iter("property"):
        name, value = recorded.get("name", ""), re.match(FIGURE_VALUE, recorded.get("value", ""))
        if name.startswith("figure: ") and value:
            figures[name.removeprefix("figure: ")] = float(value.group(1))
    for line in re.finditer(r"^figure: (.+?): " + FIGURE_VALUE, case.findtext("system-out") or "", re.MULTILINE):
        figures[line.group(1)] = float(line.group(2))
    return figures


REPEATS = "runs again where the system gave no window"


def case_repeats(case: ElementTree.Element) -> int:
    """How many runs a timed case ran again: GoogleTest's report has it as a property, CTest's as
    the case's output line "<REPEATS>: <n>"."""
    for recorded in case.iter("property"):
        if recorded.get("name") == REPEATS and (recorded.get("value") or "").isdigit():
            return int(recorded.get("value") or 0)
    line = re.search("^" + REPEATS + r": ([0-9]+)\r?$", case.findtext("system-out") or "", re.MULTILINE)
    return int(line.group(1)) if line else 0


def first_words(output: str) -> str:
    """The line of a failure that says what failed: an exception's description, or the two lines
    after GoogleTest's "file:line: Failure"."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in lines:
        found = re.search(r"C\+\+ exception with description \"(.*?)(\" thrown in the test body\.)?$", line)
        if found:
            return found.group(1)[:200]
    for index, line in enumerate(lines):
        if line.endswith(": Failure"):
            return " ".join(lines[index + 1:index + 3]).split("[  FAILED  ]")[0].strip()[:200]
    return (lines[-1] if lines else "no words")[:200]


def wine_environment(prefix: Path, display: str) -> dict[str, str]:
    return {"HOME": os.environ.get("HOME", "/root"), "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display,
            "WINEPREFIX": str(prefix), "WINEDEBUG": "-all", "LC_ALL": "ja_JP.UTF-8",
            "LAUNCHER_KIT_WORK": "C:\\users\\Public\\soak-work"}


def prepare_prefix(soak: Soak, environment: dict[str, str]) -> Path:
    """The run's prefix made, with what the suite's has (wine-emulator.sh makes it so): its
    C:\\users\\Public, where the run's case folders go."""
    soak.start([str(CHECKOUT / "tests/windows/wine-emulator.sh"), "cmd", "/c", "exit"], env=environment,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
    public = Path(environment["WINEPREFIX"]) / "drive_c/users/Public"
    (public / "soak-work").mkdir(parents=True, exist_ok=True)
    return public


def run_windows(soak: Soak, index: int, arguments: argparse.Namespace) -> list[Result]:
    run = soak.work / f"run-{index}"
    run.mkdir()
    with soak.display() as display:
        environment = wine_environment(run / "prefix", display)
        prepare_prefix(soak, environment)
        # Whole outputs in the report: CTest keeps 1 KB of a passing case's by default, and a
        # figure printed after the notes of repeated runs was cut from it.
        command = ["ctest", "--test-dir", str(BUILD), "-j", "12", "--output-junit", str(run / "report.xml"),
                   "--test-output-size-passed", "1048576", "--test-output-size-failed", "1048576"]
        if arguments.filter:
            command += ["-R", arguments.filter]
        with open(run / "ctest.log", "wb") as log:
            soak.start(command, env=environment, stdout=log, stderr=subprocess.STDOUT).wait()
        subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    return junit_results(run / "report.xml") if (run / "report.xml").exists() else [Result("(the run)", "no report")]


def run_kit(soak: Soak, index: int, arguments: argparse.Namespace, *, kit_zip: Path) -> list[Result]:
    run = soak.work / f"run-{index}"
    run.mkdir()
    with soak.display() as display:
        environment = wine_environment(run / "prefix", display)
        environment.pop("LAUNCHER_KIT_WORK")  # the kit's cases go beside it, as on Windows
        public = prepare_prefix(soak, environment)
        with zipfile.ZipFile(kit_zip) as archive:
            archive.extractall(public)
        kit = public / kit_zip.stem
        if arguments.launcher:
            shutil.copyfile(arguments.launcher, kit / "launcher.exe")
        command = ["wine", "cmd", "/c", "run-tests.cmd"] + ([f"--gtest_filter={arguments.filter}"] if arguments.filter else [])
        with open(run / "kit.log", "wb") as log:
            soak.start(command, cwd=kit, env=environment, stdout=log, stderr=subprocess.STDOUT).wait()
        left = left_running(Path(environment["WINEPREFIX"]), kit.name)
        subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    reports = sorted(kit.glob("*_tests.xml"))
    results = [result for report in reports for result in junit_results(report)] or [Result("(the run)", "no report")]
    return [*results, kit_ended(kit), left]


def run_flake(soak: Soak, index: int, arguments: argparse.Namespace) -> list[Result]:
    """A planted flake: the first case fails in every third run, as a flaky case would; the
    other measures the run's number in milliseconds, as a timed case measures its figure."""
    time.sleep(random.uniform(0, 0.2))
    failing = index % 3 == 1
    return [Result("Flake.FailsOneRunInThree", f"planted failure of run {index}" if failing else None),
            Result("Flake.AlwaysPasses", None, {"the run's number": float(index)}, repeats=index % 2)]


def table(tallies: dict[str, Tally]) -> list[str]:
    width = max([len(case) for case in tallies] + [4])
    lines = [f"{'case':<{width}}  failed  run again  first failure"]
    for case, tally in sorted(tallies.items(), key=lambda item: (-item[1].failed, item[0])):
        lines.append(f"{case:<{width}}  {tally.failed:>2}/{tally.runs:<3}  {tally.repeats:>9}  {tally.first}")
    return lines


def whole(milliseconds: float) -> str:
    """A figure to the millisecond, without the minus sign of a rounded -0.4."""
    return str(round(milliseconds))


def figure_table(tallies: dict[str, Tally]) -> list[str]:
    """A line for each figure of each case: the runs that measured it, least, median and most."""
    lines = []
    for case, tally in sorted(tallies.items()):
        for name, values in sorted(tally.figures.items()):
            lines.append(f"{case}: {name}: {len(values)} runs, {whole(min(values))} to {whole(max(values))} ms, "
                         f"median {whole(statistics.median(values))}")
    return ["figures of the timed cases (each a case's own median of its runs side by side):"] + lines if lines else []


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="scripts/soak.sh", description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--side-by-side", type=int, default=1)
    parser.add_argument("--load", type=int, default=0, help="busy processes per core")
    parser.add_argument("--filter", default="", help="the cases: a ctest -R pattern, or a --gtest_filter for the kit")
    parser.add_argument("--launcher", type=Path, help="the kit's launcher.exe instead of this build's")
    parser.add_argument("suite", choices=("windows", "kit", "flake"))
    arguments = parser.parse_args(argv)
    if arguments.runs < 1 or arguments.side_by_side < 1 or arguments.load < 0:
        parser.error("--runs and --side-by-side must be at least 1, --load at least 0")
    if arguments.suite == "windows" and arguments.side_by_side > 1:
        # Its build checks work in the build folder, which runs side by side would share; and
        # CTest runs its cases side by side already.
        parser.error("the windows suite runs one at a time (--side-by-side 1): CTest runs its cases side by side")
    soak = Soak(Path(tempfile.mkdtemp(prefix="launcher-soak.")))

    def interrupted(signum: int, frame: FrameType | None) -> None:
        soak.end()
        shutil.rmtree(soak.work, ignore_errors=True)
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)
    started = time.monotonic()
    try:
        one_run: Callable[[Soak, int, argparse.Namespace], list[Result]] = run_windows if arguments.suite == "windows" else run_flake
        if arguments.suite == "kit":
            made = subprocess.run([str(CHECKOUT / "scripts/windows-kit.sh")], env={**os.environ, "LAUNCHER_DIST_DIR": str(soak.work)},
                                  stdout=subprocess.DEVNULL)
            if made.returncode != 0:
                print("soak: the kit could not be made", file=sys.stderr)
                return 1
            kit_zip = next(soak.work.glob("*.zip"))
            one_run = partial(run_kit, kit_zip=kit_zip)
        soak.load(arguments.load)
        tallies: dict[str, Tally] = {}
        with ThreadPoolExecutor(arguments.side_by_side) as pool:
            for results in pool.map(lambda index: one_run(soak, index, arguments), range(arguments.runs)):
                for result in results:
                    tally = tallies.setdefault(result.case, Tally())
                    tally.runs += 1
                    tally.repeats += result.repeats
                    for name, value in result.figures.items():
                        tally.figures.setdefault(name, []).append(value)
                    if result.failure is not None:
                        tally.failed += 1
                        tally.first = tally.first or result.failure
    finally:
        soak.end()
        shutil.rmtree(soak.work, ignore_errors=True)
    failed = sum(1 for tally in tallies.values() if tally.failed)
    print(f"soak: the {arguments.suite} suite, {arguments.runs} runs, {arguments.side_by_side} side by side, "
          f"{arguments.load} busy processes per core, {time.monotonic() - started:.0f} s")
    print("\n".join(table(tallies) + figure_table(tallies)))
    print(f"soak: {len(tallies) - failed} cases passed in every run, {failed} failed in some")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
