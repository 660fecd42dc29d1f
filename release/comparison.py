"""How a release differs from its rebuild, told so that a reader sees what: pure functions over
bytes, for verify-release."""

from __future__ import annotations

import difflib
import hashlib
import re
import zipfile
from dataclasses import dataclass


# A release is a few tens of KB: what is read of a zip stays within these.
ENTRY_LIMIT = 16 * 1024 * 1024
TOTAL_LIMIT = 64 * 1024 * 1024


class TooLarge(Exception):
    pass


def read_entry(archive: zipfile.ZipFile, entry: zipfile.ZipInfo, budget: int) -> bytes:
    """An entry's bytes, read no further than the limits, whatever its header says of its size."""
    limit = min(ENTRY_LIMIT, budget)
    if entry.file_size > limit:
        raise TooLarge(f"{entry.filename} is {entry.file_size} bytes unpacked, more than a release holds")
    data = bytearray()
    with archive.open(entry) as source:
        while chunk := source.read(65536):
            data += chunk
            if len(data) > limit:
                raise TooLarge(f"{entry.filename} unpacks to more than a release holds ({limit} bytes)")
    return bytes(data)


def visible(line: bytes) -> str:
    """A line of a file as a diff shows it: its line end and any byte that is no printable
    UTF-8 text written as an escape (\\r, \\x00), so that lines differing by those show it."""
    text = line.decode("utf-8", "backslashreplace")
    return re.sub(r"[\x00-\x1f\x7f]", lambda found: {"\r": "\\r", "\t": "\\t"}.get(found.group(0), f"\\x{ord(found.group(0)):02x}"), text)


def unified_diff(expected: bytes, found: bytes, expected_name: str, found_name: str, limit: int = 24) -> list[str]:
    """The differing lines of two texts with a few lines of context, at most a limit of lines;
    where only their line ends differ, that, in one line."""
    crlf, lf = b"\r\n", b"\n"
    if expected.replace(crlf, lf) == found.replace(crlf, lf):
        return [f"the same text but for its line ends: {expected.count(crlf)} of its {expected.count(lf)} lines "
                f"end in CR LF in {expected_name}, {found.count(crlf)} in {found_name}"]
    lines = list(difflib.unified_diff([visible(line) for line in expected.split(b"\n")],
                                      [visible(line) for line in found.split(b"\n")],
                                      expected_name, found_name, n=2, lineterm=""))
    return lines[:limit] + ([f"... ({len(lines) - limit} more lines)"] if len(lines) > limit else [])


def sums_failures(sums: bytes, files: dict[str, bytes]) -> list[str]:
    """What of SHA256SUMS does not hold, as sha256sum -c --strict says it."""
    failures = []
    for line in sums.decode("utf-8", "replace").splitlines():
        found = re.fullmatch(r"([0-9a-f]{64}) [ *](.+)", line)
        if not found:
            failures.append(f"a line that is no checksum: {line!r}")
        elif found.group(2) not in files:
            failures.append(f"{found.group(2)}: FAILED open or read")
        elif hashlib.sha256(files[found.group(2)]).hexdigest() != found.group(1):
            failures.append(f"{found.group(2)}: FAILED")
    return failures


@dataclass
class Entry:
    size: int
    crc: int
    time: tuple[int, ...]
    mode: int


def entries(archive: zipfile.ZipFile) -> dict[str, Entry]:
    """The zip's entries by name; a name that comes again is an entry of its own ("<name> (entry
    2 of that name)"), which an unzip tool may show in the first one's place."""
    found: dict[str, Entry] = {}
    seen: dict[str, int] = {}
    for entry in archive.infolist():
        seen[entry.filename] = seen.get(entry.filename, 0) + 1
        name = entry.filename if seen[entry.filename] == 1 else f"{entry.filename} (entry {seen[entry.filename]} of that name)"
        found[name] = Entry(entry.file_size, entry.CRC, tuple(entry.date_time), entry.external_attr >> 16)
    return found


def zip_differences(found: dict[str, Entry], expected: dict[str, Entry]) -> list[str]:
    """The entries whose name, size, CRC, time or mode differ from the rebuild's."""
    lines = []
    for name in sorted(set(found) | set(expected)):
        if name not in expected:
            lines.append(f"{name}: not in the rebuild's zip")
        elif name not in found:
            lines.append(f"{name}: only in the rebuild's zip")
        else:
            mine, theirs = found[name], expected[name]
            what = [f"{label} {a} where the rebuild has {b}" for label, a, b in (
                ("size", mine.size, theirs.size), ("CRC", f"{mine.crc:08x}", f"{theirs.crc:08x}"),
                ("time", "%04d-%02d-%02d %02d:%02d:%02d" % mine.time, "%04d-%02d-%02d %02d:%02d:%02d" % theirs.time),
                ("mode", oct(mine.mode), oct(theirs.mode))) if a != b]
            if what:
                lines.append(f"{name}: {', '.join(what)}")
    return lines

