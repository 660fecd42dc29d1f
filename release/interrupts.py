"""The signals that end a run, and the blocks a signal must wait for: a file or a process made and
handed to what removes it is never cut in two."""

from __future__ import annotations

import os
import signal
from contextlib import contextmanager
from typing import Iterator

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interrupted(BaseException):
    """A signal that ends the run, raised from its handler wherever the run waits; `begun` where
    the run had made something that its end must undo (before, it ends as any program does)."""

    def __init__(self, signum: int, begun: bool = True) -> None:
        super().__init__(signum)
        self.signum = signum
        self.begun = begun


class _Held:
    """How deep the run is in blocks that an interrupt must not cut, and the signal that came meanwhile."""
    depth = 0
    pending: int | None = None


@contextmanager
def interrupts_held() -> Iterator[None]:
    """A block that a signal must not cut in two, as where a file or a process is made and handed
    to what ends it: a signal that comes meanwhile is sent again once the block has ended. Held at
    Python's level, not in the signal mask, which the block's child processes would inherit."""
    _Held.depth += 1
    try:
        yield
    finally:
        _Held.depth -= 1
        if _Held.depth == 0 and _Held.pending is not None:
            signum, _Held.pending = _Held.pending, None
            os.kill(os.getpid(), signum)


def held_back(signum: int) -> bool:
    """For the run's signal handler: whether the signal waits for the end of a held block."""
    if _Held.depth:
        _Held.pending = signum
        return True
    return False


def die_of(signum: int) -> None:
    """Dies of the signal, as the caller's shell expects of an interrupted command."""
    signal.signal(signum, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signum])
    os.kill(os.getpid(), signum)
