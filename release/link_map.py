"""What GNU ld's map (-Map) says went into a program: every object file and archive member that
the link took, read from the map's three accounts of them (the archive members it included, the
files it loaded, and the input sections it placed), so that none is missed."""

from __future__ import annotations

import os
import re
from typing import NamedTuple

MEMBERS_HEADING = "Archive member included to satisfy reference by file (symbol)"
MAP_HEADING = "Linker script and memory map"
HEADINGS = (MEMBERS_HEADING, "Discarded input sections", "Memory Configuration", MAP_HEADING)
# "path(member)", as ld names an archive's member.
MEMBER = re.compile(r"(?P<archive>.+\.a)\((?P<member>[^()/]+)\)")
# An input section placed: its name (or nothing, where a long name has a line of its own), its
# address and size, and the file it comes from.
PLACED = re.compile(r"^ (?:\S+)?\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(?P<file>\S.*)$")
# A file that included a member, on the line after it: "<file> (<symbol>)".
REFERRER = re.compile(r"^\s+(?P<file>\S.*?) \([^()]*\)$")


class Input(NamedTuple):
    """A file the link took: an object file, or a member of an archive."""
    path: str  # normalised: "/usr/lib/gcc/x/12/../../../lib/crt2.o" is "/usr/lib/crt2.o"
    member: str  # "" for an object file given whole

    def name(self) -> str:
        return f"{self.path}({self.member})" if self.member else self.path


def read_input(named: str) -> Input | None:
    """A file as the map names it; none for what is no file (ld's "linker stubs", "dll stuff")
    or an archive given whole (its members are what went in)."""
    named = named.strip()
    found = MEMBER.fullmatch(named)
    if found:
        return Input(os.path.normpath(found.group("archive")), found.group("member"))
    if "/" not in named and "." not in named or named.endswith(".a"):
        return None
    return Input(os.path.normpath(named), "")


def linked_inputs(text: str) -> list[Input]:
    """Every input of the map, each once, in name order."""
    found: set[Input] = set()
    part = ""
    for line in text.splitlines():
        if line in HEADINGS:
            part = line
            continue
        named = None
        if part == MEMBERS_HEADING:
            referrer = REFERRER.match(line)
            named = referrer.group("file") if referrer else line if line and not line[0].isspace() else None
        elif part == MAP_HEADING:
            placed = PLACED.match(line)
            named = placed.group("file") if placed else line[5:] if line.startswith("LOAD ") else None
        if named:
            each = read_input(named)
            if each:
                found.add(each)
    return sorted(found)


def outside(inputs: list[Input], build: str) -> list[Input]:
    """The inputs that are not the build's own: those of other packages, given by absolute paths
    outside the build folder (the build's own objects ld names from the build folder)."""
    root = os.path.normpath(build) + os.sep
    return [each for each in inputs if os.path.isabs(each.path) and not (each.path + os.sep).startswith(root)]
