"""How a run ends and speaks, for every part of it: the signals that end it, the failure that is its
headline, and writing straight to a file descriptor, so that a reader that has gone (a closed pipe)
or a closed output is no failure."""

from __future__ import annotations

import os
import signal
from contextlib import contextmanager
from typing import Iterator, Sequence

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Failure(Exception):
    """The headline of a failure and the lines shown above it (a tool's own words): main.py says
    them and ends the run with the command's status of a failure. Each part raises a kind of its own."""

    def __init__(self, headline: str, above: Sequence[str] = ()) -> None:
        super().__init__(headline)
        self.headline = headline
        self.above = list(above)


class UsageError(Exception):
    """Arguments the command does not take: main.py shows its usage."""


class SettingsRefused(Failure):
    """A setting, or settings together, that the command refuses: which, and why."""


class SigningFailed(Failure):
    """A way of signing cannot sign: the setting, file, key or tool at fault, and why."""

    def __init__(self, cause: str, above: Sequence[str] = ()) -> None:
        super().__init__(f"signing failed: {cause}", above)


def tool_lines(tool: str, output: bytes | str, *, first: int = 0, last: int = 0) -> list[str]:
    """A tool's own lines as shown above a headline ("  <tool>: <line>"): all but blank ones, or
    the first or last so many."""
    text = output.decode("utf-8", "replace") if isinstance(output, bytes) else output
    lines = [line for line in text.splitlines() if line.strip()]
    return [f"  {tool + ': ' if tool else ''}{line}" for line in (lines[:first] if first else lines[-last:] if last else lines)]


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


def write(fd: int, text: str) -> None:
    """Writes to a file descriptor; a closed one or a reader that has gone is no failure."""
    data = text.encode("utf-8", "surrogateescape")
    try:
        while data:
            data = data[os.write(fd, data):]
    except OSError:
        pass
