"""The failure that is a run's headline, for every part of it: each part raises a kind of its own,
with the tool's lines that explain it; main.py alone says them and gives the status."""

from __future__ import annotations

from typing import Sequence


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
