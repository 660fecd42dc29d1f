"""The publish of a run: the zip in the dist folder whole, or nothing of it there, whatever
stops the copy."""

import signal
import shutil
from pathlib import Path
from typing import Any

import pytest

from release.outcome import Failure, Interrupted, tool_lines
from release.run import Run
from release.steps import StepFailed, Steps


@pytest.mark.parametrize("stop, raised", [(Interrupted(signal.SIGINT), Interrupted), (OSError(28, "No space left"), Failure)])
def test_a_copy_stopped_midway_leaves_no_part_in_the_dist_folder(tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                                                                  stop: BaseException, raised: type) -> None:
    run = Run("release", tmp_path)
    dist = tmp_path / "dist"
    run.publisher.lock(dist)
    zip_file = tmp_path / "launcher-1.0.0-win32.zip"
    zip_file.write_bytes(b"PK" + bytes(100000))

    def copied_halfway(source: Any, target: Any) -> None:
        target.write(source.read(50000))
        raise stop

    monkeypatch.setattr(shutil, "copyfileobj", copied_halfway)
    with pytest.raises(raised):
        run.publisher.publish(zip_file)
    assert list(dist.iterdir()) == []
    assert not run.publisher.published


@pytest.mark.parametrize("cut, shown", [
    ({}, ["  git: one", "  git: two", "  git: three"]),
    ({"first": 2}, ["  git: one", "  git: two"]),
    ({"last": 1}, ["  git: three"]),
    ({"first": 9}, ["  git: one", "  git: two", "  git: three"]),
])
def test_a_tools_lines_are_shown_above_the_headline_under_the_runs_name_without_blank_ones(
        tmp_path: Path, capfd: pytest.CaptureFixture[str], cut: dict[str, int], shown: list[str]) -> None:
    Run("release", tmp_path).complain_failure(Failure("listing failed", tool_lines("git", b"one\n\n  \ntwo\r\nthree\n", **cut)))
    assert capfd.readouterr().err.splitlines() == [f"release: {line}" for line in [*shown, "listing failed"]]


def test_a_failed_steps_log_keeps_the_logs_it_names_from_the_work_folder(tmp_path: Path) -> None:
    steps = Steps(tmp_path / "work", tmp_path / "launcher-release.x.log")
    named = steps.work / "build/CMakeFiles/CMakeError.log"
    named.parent.mkdir(parents=True)
    named.write_text("why the compiler failed\n")
    outside = tmp_path / "elsewhere.log"
    outside.write_text("not the run's\n")
    steps.log.write_text(f'CMake Error: it failed\nSee also "{named}".\nSee also "{outside}".\n'
                         f'See also "{steps.work / "gone.log"}".\nat "{steps.work / "toolchain.cmake"}"\n')
    (steps.work / "toolchain.cmake").write_text("set(X 1)\n")
    with pytest.raises(StepFailed, match="^configuring failed$") as failed:
        steps.failed_with_log("configuring")
    kept = tmp_path / "launcher-release.x.CMakeError.log"
    assert kept.read_text() == "why the compiler failed\n"
    assert outside.exists() and (steps.work / "toolchain.cmake").exists()
    assert f"  and {named}, which it names, kept as {kept}" in failed.value.above
    assert steps.keep_log
