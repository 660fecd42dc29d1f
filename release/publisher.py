"""The dist folder of a run, and the zip it promises there: one run at a time per folder (a lock on
the folder itself, which ends with the process); publishing renames a whole copy into place, after
which nothing can fail the run or remove the zip; a run that fails removes an earlier zip of its
name, which is not its own."""

from __future__ import annotations

import fcntl
import os
import shutil
import signal
import tempfile
from pathlib import Path
from typing import Callable

from release.arguments import ZipProduct, zip_name
from release.failures import Failure
from release.interrupts import SIGNALS, interrupts_held


class PublishError(Failure):
    """The dist folder cannot be made, written into or given the zip."""


class Publisher:
    """Where the run's zip goes, its name once known, and whether it is there."""

    def __init__(self, script: str, say: Callable[[str], None], complain: Callable[[str], None]) -> None:
        self.script, self.say, self.complain = script, say, complain
        self.dist: Path | None = None
        self.zip_name: str | None = None  # without .zip, once known
        self.name_unknown_until = ""  # what the zip's name waits for: "CMake has read -C <cache file>"
        self.published = False
        self.promises_zip = True
        self.lock_fd: int | None = None

    def name(self, version: str, level: str, product: ZipProduct) -> str | None:
        """Names the run's zip (the one place it is named: from the arguments before anything runs,
        or from what CMake configured): the name, or None for a level that names no zip."""
        self.zip_name = zip_name(version, level, product)
        self.name_unknown_until = ""
        return self.zip_name

    def lock(self, dist: Path) -> None:
        """Creates the folder, waits until no other run writes there, and checks that it can be
        written. Only then may a failure remove an earlier zip there, and has the run begun."""
        try:
            dist.mkdir(parents=True, exist_ok=True)
        except OSError as error:
            raise PublishError(f"cannot make the dist folder {dist}: {error.strerror}")
        self.lock_fd = os.open(dist, os.O_RDONLY)
        try:
            fcntl.flock(self.lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.say(f"{self.script}: waiting for the other run that writes into {dist}")
            fcntl.flock(self.lock_fd, fcntl.LOCK_EX)
        with interrupts_held():  # the probe never left behind; the run begins with self.dist
            try:
                probe, path = tempfile.mkstemp(prefix=".write-test.", dir=dist)
                os.close(probe)
                os.unlink(path)
            except OSError as error:
                earlier = self.zip_name  # nothing of it can be removed here: the message says so
                if earlier and (dist / f"{earlier}.zip").exists():
                    raise PublishError(f"cannot write into the dist folder {dist} ({error.strerror}): the {earlier}.zip there is an earlier one, not this run's")
                raise PublishError(f"cannot write into the dist folder {dist} ({error.strerror})")
            self.dist = dist

    def publish(self, zip_file: Path) -> Path:
        """Puts the zip into the locked dist folder under its own name, whole or not at all, and
        says where it is. From then on the run has succeeded: nothing may end it otherwise."""
        dist = self.dist
        assert dist, "a run publishes only into the dist folder it has locked"
        part = None
        try:
            with interrupts_held():  # a part made is a part this removes
                fd, part = tempfile.mkstemp(prefix=f".{zip_file.name}.", dir=dist)
            with os.fdopen(fd, "wb") as out, open(zip_file, "rb") as source:
                shutil.copyfileobj(source, out)
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(part, 0o666 & ~umask)
            with interrupts_held():  # in place is published: a signal then finds it so
                os.rename(part, dist / zip_file.name)
                for signum in (*SIGNALS, signal.SIGPIPE):
                    signal.signal(signum, signal.SIG_IGN)
                self.published = True
        except OSError:
            if part is None:
                raise PublishError(f"cannot write into {dist}") from None
            Path(part).unlink(missing_ok=True)
            raise PublishError(f"cannot put {zip_file.name} into {dist}") from None
        except BaseException:  # an interrupt while it is copied: no part of it stays
            if part is not None:
                Path(part).unlink(missing_ok=True)
            raise
        return dist / zip_file.name

    def remove_earlier(self) -> None:
        """Where the run has failed, an earlier zip of its name, which is not its own; and the last words."""
        if not self.promises_zip or self.published:
            return
        if self.dist and self.zip_name:
            earlier = self.dist / f"{self.zip_name}.zip"
            if earlier.exists() or earlier.is_symlink():
                try:
                    earlier.unlink()
                    self.complain(f"removed the earlier {earlier}, which is not this run's")
                except OSError:
                    self.complain(f"could not remove the earlier {earlier}, which is not this run's: remove it by hand")
        if self.dist and self.name_unknown_until:
            self.complain(f"removed no earlier zip: which level this run makes is not known before {self.name_unknown_until}")
