"""The soak tool counts what it says it counts: a planted flake, a case that fails one run in
three, shows as failed in exactly those runs with its first words, under load and side by side,
the runs a case ran again are added up over the runs,
a figure measured in every run shows with its range, the load ends with the tool and a run's X
server with the run, and its end takes every process of its Wine prefixes."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import soak  # noqa: E402


def busy_loops() -> int:
    """The soak tool's busy loops that this process started and still runs (not another's, which
    a test command beside this one may run)."""
    found = subprocess.run(["pgrep", "-c", "-P", str(os.getpid()), "-f", "^sh -c while :; do :; done$"],
                           capture_output=True, text=True)
    return int(found.stdout.strip() or 0)


def test_a_planted_flake_is_counted_in_the_runs_it_failed(capsys: pytest.CaptureFixture[str]) -> None:
    before = busy_loops()
    status = soak.main(["--runs", "9", "--side-by-side", "3", "--load", "1", "flake"])
    lines = capsys.readouterr().out.splitlines()
    assert status == 1
    assert lines[0].startswith("soak: the flake suite, 9 runs, 3 side by side, 1 busy processes per core, ")
    assert lines[1].split() == ["case", "failed", "run", "again", "first", "failure"]
    assert lines[2].split() == ["Flake.FailsOneRunInThree", "3/9", "0", "planted", "failure", "of", "run", "1"]
    assert lines[3].split() == ["Flake.AlwaysPasses", "0/9", "4"]
    assert lines[4:6] == ["figures of the timed cases (each a case's own median of its runs side by side):",
                          "Flake.AlwaysPasses: the run's number: 9 runs, 0 to 8 ms, median 4"]
    assert lines[-1] == "soak: 1 cases passed in every run, 1 failed in some"
    assert busy_loops() == before


@pytest.mark.parametrize("arguments", [["--runs", "0", "flake"], ["--load", "-1", "flake"],
                                       ["--side-by-side", "2", "windows"], ["elsewhere"]])
def test_wrong_arguments_are_refused(arguments: list[str]) -> None:
    with pytest.raises(SystemExit) as refused:
        soak.main(arguments)
    assert refused.value.code == 2


@pytest.mark.parametrize("output, words", [
    ("[ RUN ] A.B\nC++ exception with description \"the launcher started itself: 4 processes\" thrown in the test body.\n",
     "the launcher started itself: 4 processes"),
    ("C++ exception with description \"run 9: \"quoted\" words\" thrown in the test body.\n", "run 9: \"quoted\" words"),
    ("x.cpp:10: Failure\nExpected equality of these values:\n  1\n  2\n", "Expected equality of these values: 1"),
    ("x.cpp:9: Failure\nValue of: a\n[  FAILED  ] A.B (5 ms)\n", "Value of: a"),
    ("", "no words"),
])
def test_the_first_words_of_a_failure_say_what_failed(output: str, words: str) -> None:
    assert soak.first_words(output) == words


@pytest.mark.parametrize("milliseconds, shown", [(-0.4, "0"), (-0.6, "-1"), (1033.5, "1034"), (7.0, "7")])
def test_figures_are_shown_to_the_millisecond(milliseconds: float, shown: str) -> None:
    assert soak.whole(milliseconds) == shown


def test_reports_of_ctest_and_googletest_are_read(tmp_path: Path) -> None:
    ctest = tmp_path / "ctest.xml"
    ctest.write_text('<testsuite><testcase name="Launch.Starts" status="run"><system-out>[ RUN ] Launch.Starts\n'
                     "figure: first look, after the setup's end: 1024 ms (median of 5 runs: 1018 1024; 1000 expected)\n"
                     'figure: CPU time: 0 ms (1 run: 0; below 250 allowed)\nfigure: no number: fast\n'
                     'runs again where the system gave no window: 2\r\n</system-out></testcase>'
                     '<testcase name="cp1252:Launch.Ends" status="fail"><system-out>x.cpp:3: Failure\nValue of: a</system-out>'
                     '</testcase><testcase name="WinePrefix.Start" status="notrun"/></testsuite>')
    gtest = tmp_path / "gtest.xml"
    gtest.write_text('<testsuites><testsuite name="Launch"><testcase name="Starts" classname="Launch">'
                     '<properties><property name="figure: leftover gone" value="16.5 ms (median of 11 runs: 16)"/>'
                     '<property name="runs again where the system gave no window" value="1"/>'
                     '<property name="note: icon" value="12 ms"/></properties>'
                     '<failure message="the launcher did not end in time"/></testcase></testsuite></testsuites>')
    assert soak.junit_results(ctest) == [
        soak.Result("Launch.Starts", None, {"first look, after the setup's end": 1024.0, "CPU time": 0.0}, 2),
        soak.Result("cp1252:Launch.Ends", "Value of: a"),
        soak.Result("WinePrefix.Start", None)]
    assert soak.junit_results(gtest) == [
        soak.Result("Launch.Starts", "the launcher did not end in time", {"leftover gone": 16.5}, 1)]


def test_a_runs_x_server_ends_with_the_run() -> None:
    tool = soak.Soak(Path("."))
    with tool.display() as display:
        assert subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0
    assert subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode != 0
    assert tool.sessions[0].poll() is not None


def test_a_program_of_the_kits_folder_left_running_is_a_failure(tmp_path: Path) -> None:
    # As Wine shows a program: its Windows path as its command line, its prefix in its environment.
    prefix = tmp_path / "run-0/prefix"
    program = subprocess.Popen(["bash", "-c", "exec -a 'C:\\users\\Public\\kit-1\\e2e-work\\launcher.exe' sleep 60"],
                               env={"WINEPREFIX": str(prefix), "PATH": "/usr/bin:/bin"})
    try:
        time.sleep(0.3)
        left = soak.left_running(prefix, "kit-1", seconds=0.5)
        assert left.case == soak.LEFT_RUNNING
        assert left.failure == "1 still running: C:\\users\\Public\\kit-1\\e2e-work\\launcher.exe 60"
        assert soak.left_running(prefix, "kit-2", seconds=0.5).failure is None
        assert soak.left_running(tmp_path / "run-1/prefix", "kit-1", seconds=0.5).failure is None
    finally:
        program.kill()
        program.wait()
    assert soak.left_running(prefix, "kit-1", seconds=0.5).failure is None


def test_the_end_takes_every_process_of_its_prefixes_and_starts_none_after(tmp_path: Path) -> None:
    # As Wine's programs and its server are: in a session of their own, not one the soak started.
    def outside(prefix: Path) -> subprocess.Popen[bytes]:
        return subprocess.Popen(["sleep", "60"], start_new_session=True, env={"WINEPREFIX": str(prefix)})

    tool = soak.Soak(tmp_path / "work")
    wine_program = outside(tmp_path / "work/run-0/prefix")
    elsewhere = outside(tmp_path / "work-of-another")
    try:
        tool.end()
        assert wine_program.wait(timeout=10) == -9
        assert elsewhere.poll() is None
        with pytest.raises(soak.Ending):
            tool.start(["true"])
    finally:
        elsewhere.kill()
        wine_program.kill()


def test_what_the_kit_ended_after_a_test_program_is_a_failure(tmp_path: Path) -> None:
    assert soak.kit_ended(tmp_path).failure is None
    line = ".\\a_tests.exe left 1 program running 10 s after its end: lingering_program.exe (id 32); ended"
    (tmp_path / "a_tests.left-running.txt").write_text(line + "\n")
    ended = soak.kit_ended(tmp_path)
    assert (ended.case, ended.failure) == (soak.KIT_ENDED, line)
