"""The promise of a run of the release tooling: a zip in the dist folder is the run's whole
result, or there is none of its name, and the exit status and last words say which.

A run is its messages, its steps (work.py: each long one in a session of its own), its dist
folder (publisher.py: the zip whole or not at all) and its end: on SIGINT, SIGTERM or SIGHUP the
running step's group is ended with the run, which then dies of that signal (before the run has
begun, at once); a failure removes an earlier zip of the run's name; nothing after the publish can
fail the run or remove the zip."""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import traceback
from types import FrameType

from release.failures import Failure
from release.interrupts import SIGNALS, Interrupted, held_back
from release.publisher import Publisher
from release.work import Work, unwritable


def complain_fault(run: Run) -> None:
    """The lines of the exception being handled, a fault of this program's own, under the run's name."""
    for line in traceback.format_exc().splitlines():
        run.complain(f"  {line}")


class Run:
    """One run of a command: its messages, its steps and its dist folder, and its end."""

    def __init__(self, script: str) -> None:
        self.script = script
        self.work: Work | None = None  # once its work has begun
        self.publisher = Publisher(script, self.say, self.complain)

    # Messages.
    def say(self, *lines: str) -> None:
        write(1, "".join(line + "\n" for line in lines))

    def complain(self, line: str) -> None:
        write(2, f"{self.script}: {line}\n")

    def complain_said(self, said: Failure) -> None:
        for line in [*said.above, said.headline]:
            self.complain(line)

    def temporary_fault(self, error: Exception) -> Failure | None:
        """This program's own write that failed where the temporary folder cannot be written, as
        said (see as_said): a failure, not a fault of the program; else None."""
        if not isinstance(error, OSError):
            return None
        failure = Failure(f"cannot write{' ' + str(error.filename) if error.filename else ''}: {error.strerror}")
        said = self.as_said(failure)
        return None if said is failure else said

    def as_said(self, failure: Failure) -> Failure:
        """The failure as the packager must read it: where the temporary folder cannot be
        written, that is the headline, and the failure it caused is said above it."""
        why = unwritable(self.work.files.root) if self.work else ""
        if not why:
            return failure
        assert self.work
        folder = self.work.files.root.parent
        return Failure(f"the temporary folder {folder} (TMPDIR) cannot be written ({why}): make room there, or set TMPDIR "
                       "to another folder", [*failure.above, f"  {failure.headline}"])

    # Interrupts.
    def begun(self) -> bool:
        """Whether the run has made anything that its end must undo: from the moment its dist
        folder is locked, or at once for a command that makes no zip. Until then a signal ends it
        as it ends any program, and nothing of it is anywhere."""
        return not self.publisher.promises_zip or self.publisher.dist is not None

    def _interrupted(self, signum: int, frame: FrameType | None) -> None:
        if held_back(signum):
            return
        for each in SIGNALS:
            signal.signal(each, signal.SIG_IGN)  # one interrupt: the run's end is not cut short by another
        raise Interrupted(signum, self.begun())

    def catch_signals(self) -> None:
        for signum in SIGNALS:
            signal.signal(signum, self._interrupted)

    # The end.
    def end(self, status: int) -> None:
        """Ends the run that ends with the status: the step, an earlier zip that is not this
        run's, the work folder, the log, the last words. The process is main.py's to end."""
        for each in SIGNALS:
            signal.signal(each, signal.SIG_IGN)
        work, publisher = self.work, self.publisher
        if work:
            work.end_step()
        failed = status != 0 and not publisher.published
        if failed:
            publisher.remove_earlier()
        if work:
            shutil.rmtree(work.files.root, ignore_errors=True)
            if status == 0 or not work.keep_log:
                with contextlib.suppress(OSError):  # a temporary folder made read-only meanwhile
                    work.log.unlink(missing_ok=True)
        if publisher.promises_zip and failed:
            self.complain("failed: no zip was made")


def write(fd: int, text: str) -> None:
    """Writes to a file descriptor; a closed one or a reader that has gone is no failure."""
    data = text.encode("utf-8", "surrogateescape")
    try:
        while data:
            data = data[os.write(fd, data):]
    except OSError:
        pass
