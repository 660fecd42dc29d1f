"""The publish of a run: the zip in the dist folder whole, or nothing of it there, whatever
stops the copy."""

import signal
import shutil
from pathlib import Path
from typing import Any

import pytest

from release.failures import Failure, tool_lines
from release.interrupts import Interrupted
from release.run import Run


@pytest.mark.parametrize("stop, raised", [(Interrupted(signal.SIGINT), Interrupted), (OSError(28, "No space left"), Failure)])
def test_a_copy_stopped_midway_leaves_no_part_in_the_dist_folder(tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                                                                  stop: BaseException, raised: type) -> None:
    run = Run("release")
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
    Run("release").complain_said(Failure("listing failed", tool_lines("git", b"one\n\n  \ntwo\r\nthree\n", **cut)))
    assert capfd.readouterr().err.splitlines() == [f"release: {line}" for line in [*shown, "listing failed"]]
