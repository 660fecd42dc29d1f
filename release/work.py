"""A run's work once it has begun: its work folder (work_folder.py names what is in it), its
steps, every long one in a session of its own, so that the run can end it as a group (on an
interrupt, or when it takes too long), and the log that the build's tools write to, kept for the
packager where a step that wrote there failed."""

from __future__ import annotations

import contextlib
import ctypes
import errno
import os
import re
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import IO, Mapping, NamedTuple, NoReturn, Sequence

from release.failures import Failure
from release.interrupts import interrupts_held
from release.work_folder import WorkFolder

PR_SET_CHILD_SUBREAPER = 36  # prctl(2)


class StepFailed(Failure):
    """A step of the build's tools failed: their lines from the log, and where it is kept."""


class Captured(NamedTuple):
    """What a short reading step gave."""
    status: int
    output: bytes
    errors: bytes


class Work:
    """A run's work: its work folder's files, the tools' log, and the step running now."""

    def __init__(self, root: Path, log: Path) -> None:
        self.files = WorkFolder(root)
        self.log = log
        self.keep_log = False
        self.step: subprocess.Popen[bytes] | None = None
        # Every step started, kept to the run's end: a Popen let go runs its __del__, and a
        # signal's exception raised there would be lost.
        self.started: list[subprocess.Popen[bytes]] = []
        become_subreaper()

    def _start(self, command: Sequence[str], environment: Mapping[str, str], stdout: IO[bytes], stderr: IO[bytes] | int,
               stdin: bytes | None) -> subprocess.Popen[bytes] | str:
        """Starts a step in a session of its own and hands it its input: the step, or why it
        cannot start."""
        try:
            with interrupts_held():  # a step started is a step the run knows, to end it
                step = self.step = subprocess.Popen(list(command), env=dict(environment), stdout=stdout, stderr=stderr,
                                                    stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                                                    start_new_session=True)
                self.started.append(step)
        except OSError as error:
            return f"{command[0]}: {error.strerror}\n"
        if stdin is not None and step.stdin:
            try:
                with step.stdin as pipe:
                    pipe.write(stdin)
            except BrokenPipeError:
                pass  # it has not read it: its status tells
        return step

    def _wait(self, step: subprocess.Popen[bytes], seconds: float | None) -> int | None:
        """The status of the step, or None where it took longer (it is then ended). An
        interrupt raised while it waits leaves the step for the run's end to end."""
        try:
            status = step.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.end_step()
            return None
        self.step = None
        return status

    def run_step(self, command: Sequence[str], environment: Mapping[str, str], output: Path | None = None,
                 stdin: bytes | None = None, seconds: float | None = None) -> int | None:
        """Runs a step, its output appended to the file (or dropped), and waits for it: its
        status, or None where it took more than the seconds given."""
        with open(output or os.devnull, "ab") as sink:
            step = self._start(command, environment, sink, subprocess.STDOUT, stdin)
            if isinstance(step, str):
                sink.write(step.encode())
                return 127
            return self._wait(step, seconds)

    def capture(self, command: Sequence[str], environment: Mapping[str, str],
                stdin: bytes | None = None) -> Captured:
        """Runs a short reading step: its status, its output and its errors."""
        with tempfile.TemporaryFile(dir=self.files.root) as out, tempfile.TemporaryFile(dir=self.files.root) as err:
            step = self._start(command, environment, out, err, stdin)
            if isinstance(step, str):
                return Captured(127, b"", step.encode())
            status = step.wait()
            self.step = None
            out.seek(0)
            err.seek(0)
            return Captured(status, out.read(), err.read())

    def end_step(self) -> None:
        """Ends the process group of the running step, if any, and waits until it is gone."""
        step, self.step = self.step, None
        if step is None or step.returncode is not None:
            return
        try:
            os.killpg(step.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        for _ in range(500):  # 5 s, then SIGKILL
            reap_orphans(step)  # a zombie keeps its group, as if it still ran
            try:
                os.killpg(step.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.01)
        try:
            os.killpg(step.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        step.wait()

    def log_heading(self, what: str) -> None:
        with open(self.log, "a", encoding="utf-8", errors="surrogateescape") as log:
            log.write(f"\n== {what}\n")

    def logged(self, what: str, command: Sequence[str], environment: Mapping[str, str]) -> None:
        """A step with its output in the log; its failure fails the run with the log's error lines."""
        self.log_heading(what)
        if self.run_step(command, environment, self.log) != 0:
            self.failed_with_log(what)

    def failed_with_log(self, what: str) -> NoReturn:
        """Fails the step "<what>" under the tools' own error lines from the log and its end, and
        where the whole of it is (kept for that)."""
        self.keep_log = True
        lines = self.log.read_bytes().decode("utf-8", "replace").splitlines()
        errors = [line for line in lines if any(word in line for word in ("error", "Error", "ERROR", "No space left on device"))]
        above = [f"  {line}" for line in [*errors[:15], "...", *lines[-15:]]]
        above.append(f"the whole log: {self.log}")
        above += [f"  and {named}, which it names, kept as {kept}" for named, kept in keep_named_logs(self.log, self.files.root, lines)]
        raise StepFailed(f"{what} failed", above)


def unwritable(folder: Path) -> str:
    """Why the folder cannot be written now (no room, read-only, not ours), as the system says
    it; "" where it can. Asked of the work folder once something has failed: a step whose output
    found no room fails in words of its own that do not say so."""
    probe = folder / ".room"
    try:
        with open(probe, "wb") as file:
            file.write(bytes(65536))
        probe.unlink()
    except OSError as error:
        if error.errno in (errno.ENOSPC, errno.EDQUOT, errno.EROFS, errno.EACCES):
            with contextlib.suppress(OSError):
                probe.unlink()
            return error.strerror or ""
    return ""


def become_subreaper() -> None:
    """Makes the run the reaper of its steps' orphans (a compiler whose driver ended first), in
    place of PID 1, which in a container may reap nothing: so that the run can reap them, and a
    step's group of zombies does not look as if it still ran."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass  # not Linux: orphans go to PID 1, as they always have


def reap_orphans(step: subprocess.Popen[bytes]) -> None:
    """Reaps every child of the run that has ended: the step's leader through its Popen, the
    orphans that came to the run directly."""
    while True:
        try:
            ended = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return
        if ended is None:
            return
        if ended.si_pid == step.pid:
            step.poll()
        else:
            os.waitpid(ended.si_pid, 0)


def keep_named_logs(log: Path, folder: Path, lines: Sequence[str]) -> list[tuple[str, Path]]:
    """The logs of the work folder that the log's lines name (CMake's "See also
    .../CMakeError.log"), moved beside it: the work folder goes with the run. A move within the
    temporary folder needs no room, which a full one does not have."""
    kept = []
    for named in sorted({path for line in lines for path in re.findall(r'"(/[^"]+)"', line)}):
        path = Path(named)
        if path.suffix != ".log" or not path.is_file() or not path.is_relative_to(folder):
            continue
        target = log.with_name(f"{log.stem}.{path.name}")
        try:
            os.replace(path, target)
        except OSError:
            continue
        kept.append((named, target))
    return kept
