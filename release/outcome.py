"""How a run ends and speaks, for every part of it: the signals that end it, the failure that is its
headline, and writing straight to a file descriptor, so that a reader that has gone (a closed pipe)
or a closed output is no failure."""

from __future__ import annotations

import os
import signal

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
