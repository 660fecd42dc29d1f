"""The promise of a run of the release tooling: a zip in the dist folder is the run's whole
result, or there is none of its name, and the exit status and last words say which.

Hence: one run at a time per dist folder (a lock on the folder itself, which ends with the
process); every long step in a session of its own, ended as a group with the run on SIGINT,
SIGTERM or SIGHUP, after which the run dies of that signal; a failure removes an earlier zip
of the run's name; publishing renames a whole copy into place, and nothing after it can fail
the run or remove the zip. Messages go straight to the file descriptors, so that a reader
that has gone (a closed pipe) or a closed output is no failure."""

from __future__ import annotations

import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import time
import traceback
from pathlib import Path
from types import FrameType
from typing import IO, Mapping, NoReturn, Sequence

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Failure(Exception):
    """The headline of a failure: the run says it and ends with status 1."""


class Interrupted(BaseException):
    """A signal that ends the run, raised from its handler wherever the run waits."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


def write(fd: int, text: str) -> None:
    """Writes to a file descriptor; a closed one or a reader that has gone is no failure."""
    data = text.encode("utf-8", "surrogateescape")
    try:
        while data:
            data = data[os.write(fd, data):]
    except OSError:
        pass


def complain_fault(run: Run) -> None:
    """The lines of the exception being handled, a fault of this program's own, under the run's name."""
    for line in traceback.format_exc().splitlines():
        run.complain(f"  {line}")


class Run:
    """One run of a command: its messages, its steps, its work folder and its dist folder."""

    def __init__(self, script: str, started_in: Path) -> None:
        self.script = script
        self.started_in = started_in
        self.dist: Path | None = None
        self.zip_name: str | None = None  # without .zip, once known
        self.unnamed = ""  # why the zip's name is not known before CMake has run
        self.published = False
        self.work: Path | None = None
        self.log: Path | None = None
        self.keep_log = False
        self.step: subprocess.Popen[bytes] | None = None
        self.lock_fd: int | None = None
        self.promises_zip = True

    # Messages.
    def say(self, *lines: str) -> None:
        write(1, "".join(line + "\n" for line in lines))

    def complain(self, line: str) -> None:
        write(2, f"{self.script}: {line}\n")

    def fail(self, line: str) -> NoReturn:
        raise Failure(line)

    def packager_path(self, value: str) -> Path | None:
        """A path of the packager's settings, a relative one taken from where the run started."""
        if not value:
            return None
        return Path(value) if value.startswith("/") else self.started_in / value

    # Interrupts.
    def _interrupted(self, signum: int, frame: FrameType | None) -> NoReturn:
        raise Interrupted(signum)

    def catch_signals(self) -> None:
        for signum in SIGNALS:
            signal.signal(signum, self._interrupted)

    # Steps.
    def _start(self, command: Sequence[str], environment: Mapping[str, str], stdout: IO[bytes], stderr: IO[bytes] | int,
               stdin: bytes | None) -> str | None:
        """Starts a step in a session of its own and hands it its input; why it cannot start."""
        try:
            self.step = subprocess.Popen(list(command), env=dict(environment), stdout=stdout, stderr=stderr,
                                         stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                                         start_new_session=True)
        except OSError as error:
            return f"{command[0]}: {error.strerror}\n"
        if stdin is not None and self.step.stdin:
            try:
                with self.step.stdin as pipe:
                    pipe.write(stdin)
            except BrokenPipeError:
                pass  # it has not read it: its status tells
        return None

    def _wait(self, seconds: float | None) -> int | None:
        """The status of the running step, or None where it took longer (it is then ended). An
        interrupt raised while it waits leaves the step for the run's end to end."""
        assert self.step
        try:
            status = self.step.wait(timeout=seconds)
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
            reason = self._start(command, environment, sink, subprocess.STDOUT, stdin)
            if reason:
                sink.write(reason.encode())
                return 127
            return self._wait(seconds)

    def capture(self, command: Sequence[str], environment: Mapping[str, str],
                stdin: bytes | None = None) -> tuple[int, bytes, bytes]:
        """Runs a short reading step: its status, its output and its errors."""
        with tempfile.TemporaryFile(dir=self.work) as out, tempfile.TemporaryFile(dir=self.work) as err:
            reason = self._start(command, environment, out, err, stdin)
            if reason:
                return 127, b"", reason.encode()
            status = self._wait(None)
            assert status is not None
            out.seek(0)
            err.seek(0)
            return status, out.read(), err.read()

    def end_step(self) -> None:
        """Ends the process group of the running step, if any, and waits until it is gone."""
        step, self.step = self.step, None
        if step is None or step.returncode is not None:
            return
        try:
            os.killpg(step.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        for _ in range(50):
            step.poll()  # reaps the leader, whose zombie would keep the group
            try:
                os.killpg(step.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        try:
            os.killpg(step.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        step.wait()

    # The log of the tools.
    def log_heading(self, what: str) -> None:
        assert self.log
        with open(self.log, "a", encoding="utf-8", errors="surrogateescape") as log:
            log.write(f"\n== {what}\n")

    def logged(self, what: str, command: Sequence[str], environment: Mapping[str, str]) -> None:
        """A step with its output in the log; its failure fails the run with the log's error lines."""
        self.log_heading(what)
        assert self.log
        if self.run_step(command, environment, self.log) != 0:
            self.failed_with_log(what)

    def failed_with_log(self, what: str) -> NoReturn:
        """The tools' own error lines from the log and its end, where the whole of it is (kept
        for that), and the headline "<what> failed"."""
        assert self.log
        self.keep_log = True
        lines = self.log.read_bytes().decode("utf-8", "replace").splitlines()
        errors = [line for line in lines if any(word in line for word in ("error", "Error", "ERROR", "No space left on device"))]
        for line in [*errors[:15], "...", *lines[-15:]]:
            self.complain(f"  {line}")
        self.complain(f"the whole log: {self.log}")
        self.fail(f"{what} failed")

    # The dist folder.
    def lock_dist(self, dist: Path) -> None:
        """Creates the folder, waits until no other run writes there, and checks that it can be
        written. Only then may a failure remove an earlier zip there."""
        try:
            dist.mkdir(parents=True, exist_ok=True)
        except OSError as error:
            self.fail(f"cannot make the dist folder {dist}: {error.strerror}")
        self.lock_fd = os.open(dist, os.O_RDONLY)
        try:
            fcntl.flock(self.lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.say(f"{self.script}: waiting for the other run that writes into {dist}")
            fcntl.flock(self.lock_fd, fcntl.LOCK_EX)
        self.dist = dist
        try:
            probe, path = tempfile.mkstemp(prefix=".write-test.", dir=dist)
            os.close(probe)
            os.unlink(path)
        except OSError as error:
            earlier, self.zip_name = self.zip_name, None  # nothing of it can be removed here: the message says so
            if earlier and (dist / f"{earlier}.zip").exists():
                self.fail(f"cannot write into the dist folder {dist} ({error.strerror}): the {earlier}.zip there is an earlier one, not this run's")
            self.fail(f"cannot write into the dist folder {dist} ({error.strerror})")

    def publish(self, zip_file: Path) -> None:
        """Puts the zip into the locked dist folder under its own name, whole or not at all. From
        then on the run has succeeded: nothing may end it otherwise."""
        assert self.dist
        try:
            fd, part = tempfile.mkstemp(prefix=f".{zip_file.name}.", dir=self.dist)
        except OSError:
            self.fail(f"cannot write into {self.dist}")
        try:
            with os.fdopen(fd, "wb") as out, open(zip_file, "rb") as source:
                shutil.copyfileobj(source, out)
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(part, 0o666 & ~umask)
            os.rename(part, self.dist / zip_file.name)
        except OSError:
            Path(part).unlink(missing_ok=True)
            self.fail(f"cannot put {zip_file.name} into {self.dist}")
        except BaseException:  # an interrupt while it is copied: no part of it stays
            Path(part).unlink(missing_ok=True)
            raise
        for signum in (*SIGNALS, signal.SIGPIPE):
            signal.signal(signum, signal.SIG_IGN)
        self.published = True

    # The end.
    def end(self, status: int, signum: int | None = None) -> NoReturn:
        """Ends the run: the step, an earlier zip that is not this run's, the work folder, the
        log, the last words; then the exit status, or death by the signal."""
        for each in SIGNALS:
            signal.signal(each, signal.SIG_IGN)
        self.end_step()
        failed = status != 0 and not self.published
        if self.promises_zip and failed and self.dist and self.zip_name:
            earlier = self.dist / f"{self.zip_name}.zip"
            if earlier.exists() or earlier.is_symlink():
                try:
                    earlier.unlink()
                    self.complain(f"removed the earlier {earlier}, which is not this run's")
                except OSError:
                    self.complain(f"could not remove the earlier {earlier}, which is not this run's: remove it by hand")
        if self.promises_zip and failed and self.dist and self.unnamed:
            self.complain(f"removed no earlier zip: which level this run makes is not known before {self.unnamed}")
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        if self.log and (status == 0 or not self.keep_log):
            self.log.unlink(missing_ok=True)
        if self.promises_zip and failed:
            self.complain("failed: no zip was made")
        if signum is not None:
            # Dies of the signal, as the caller's shell expects of an interrupted command.
            signal.signal(signum, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, [signum])
            os.kill(os.getpid(), signum)
        os._exit(status)
