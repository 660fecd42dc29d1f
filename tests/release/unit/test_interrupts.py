"""A signal at any moment of what a run makes (its work folder and log, its dist folder's lock,
a step's process, the published zip): whatever the moment, what is there is what the run's end
removes or the run's own result, and a run that had not begun dies at once with nothing of it
anywhere. Each case sends SIGINT at every line that the act runs, one moment a run."""

import os
import signal
import sys
import tempfile
from pathlib import Path
from types import FrameType
from typing import Any, Callable, Iterator

import pytest

from release import packaging
from release.interrupts import Interrupted
from release.run import Run
from release.settings import Settings
from release.work import Work

EARLIER = b"an earlier release"


@pytest.fixture(autouse=True)
def signals_restored() -> Iterator[None]:
    # tempfile's set-up of its names, done once here: a run is interrupted once, but these are
    # many in one process, and one interrupted as it takes that set-up's lock would leave it held.
    with tempfile.TemporaryDirectory():
        pass
    kept = {signum: signal.getsignal(signum) for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE)}
    yield
    for signum, handler in kept.items():
        signal.signal(signum, handler)


def settled() -> None:
    """A call, at whose start a signal sent just before is handled."""


def signalled_at(moment: int, act: Callable[[], Any]) -> str:
    """Runs the act under a fresh run's handlers, SIGINT sent to this process at its <moment>th
    line: "whole" where the act ran whole before that moment came, else how it ended
    ("returned", "interrupted" or "died")."""
    lines = 0

    def trace(frame: FrameType, event: str, arg: Any) -> Any:
        nonlocal lines
        if event == "line":
            lines += 1
            if lines == moment:
                os.kill(os.getpid(), signal.SIGINT)
        return trace if lines < moment else None

    sys.settrace(trace)
    try:
        act()
        settled()
        ended = "returned"
    except Interrupted as interrupt:
        ended = "interrupted" if interrupt.begun else "died"  # main.py: at once, by the signal
    finally:
        sys.settrace(None)
    return "whole" if lines < moment else ended


Attempt = tuple[Callable[[], Any], Callable[[str], None]]


def every_moment(attempt: Callable[[int], Attempt]) -> int:
    """The act that attempt(moment) makes, signalled at each of its lines in turn until it runs
    whole, and each end checked by the check made with it. The number of moments there were."""
    moment = 1
    while True:
        act, check = attempt(moment)
        ended = signalled_at(moment, act)
        if ended == "whole":
            return moment
        check(ended)
        moment += 1


def run_catching_signals(tmp_path: Path, promises_zip: bool) -> Run:
    run = Run("release")
    run.publisher.promises_zip = promises_zip
    run.catch_signals()
    return run


def test_a_work_folder_and_log_made_are_the_runs_to_remove_at_any_moment(tmp_path: Path) -> None:
    def attempt(moment: int) -> Attempt:
        temporary = tmp_path / str(moment)
        temporary.mkdir()
        run = run_catching_signals(tmp_path, False)

        def check(ended: str) -> None:
            owned = {run.work.files.root, run.work.log} if run.work else set()
            assert set(temporary.iterdir()) <= owned, ended
            assert ended == "interrupted" or (ended == "returned" and run.work)

        return lambda: packaging.start_work(run, Settings({"TMPDIR": str(temporary)}, tmp_path)), check

    assert every_moment(attempt) > 20


def test_a_run_begins_with_its_dist_folder_locked_and_leaves_no_probe_there_at_any_moment(tmp_path: Path) -> None:
    def attempt(moment: int) -> Attempt:
        dist = tmp_path / str(moment)
        dist.mkdir()
        (dist / "launcher-1.0.0-win32.zip").write_bytes(EARLIER)
        run = run_catching_signals(tmp_path, True)
        run.publisher.zip_name = "launcher-1.0.0-win32"

        def check(ended: str) -> None:
            assert os.listdir(dist) == ["launcher-1.0.0-win32.zip"], ended
            # Interrupted once begun, its end removes the earlier zip; before, it dies leaving it.
            assert ended == ("interrupted" if run.begun() else "died")
            if run.publisher.lock_fd is not None:
                os.close(run.publisher.lock_fd)

        return lambda: run.publisher.lock(dist), check

    assert every_moment(attempt) > 5


def test_a_step_started_is_one_the_run_can_end_at_any_moment(tmp_path: Path) -> None:
    root = tmp_path / "work"
    root.mkdir()

    def attempt(moment: int) -> Attempt:
        run_catching_signals(tmp_path, False)
        work = Work(root, tmp_path / "log")

        def check(ended: str) -> None:
            assert ended == "interrupted"
            work.end_step()
            assert children() == []

        return lambda: work.run_step(["sleep", "0.3"], {"PATH": "/usr/bin:/bin"}), check

    assert every_moment(attempt) > 20


def children() -> list[int]:
    """This process's children, running or not yet reaped."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1]) == os.getpid():
                found.append(int(entry.name))
        except (OSError, IndexError, ValueError):
            pass
    return found


def test_a_published_zip_stays_and_one_not_in_place_leaves_nothing_at_any_moment(tmp_path: Path) -> None:
    made = tmp_path / "launcher-1.0.0-win32.zip"
    made.write_bytes(b"PK" + bytes(1000))

    def attempt(moment: int) -> Attempt:
        dist = tmp_path / f"dist-{moment}"
        run = Run("release")
        run.publisher.zip_name = "launcher-1.0.0-win32"
        run.publisher.lock(dist)
        run.catch_signals()

        def check(ended: str) -> None:
            if run.publisher.published:
                assert ended == "returned" and (dist / made.name).read_bytes() == made.read_bytes()
                assert signal.getsignal(signal.SIGINT) == signal.SIG_IGN
            else:
                assert ended == "interrupted" and os.listdir(dist) == []
            assert run.publisher.lock_fd is not None
            os.close(run.publisher.lock_fd)

        return lambda: run.publisher.publish(made), check

    assert every_moment(attempt) > 5


def test_one_interrupt_is_all_a_run_takes(tmp_path: Path) -> None:
    run_catching_signals(tmp_path, False)
    with pytest.raises(Interrupted):
        os.kill(os.getpid(), signal.SIGTERM)
        settled()
    # Its end is not cut short by a second one.
    assert all(signal.getsignal(signum) == signal.SIG_IGN for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP))
