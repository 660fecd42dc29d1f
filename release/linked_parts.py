"""The parts of other packages that a link put into launcher.exe, each as it is: its bytes (an
archive's member read from the archive), the source file its debug information names, and the
Debian package that holds it, with that package's version and architecture as dpkg has them."""

from __future__ import annotations

import hashlib
import os
import re
from pathlib import Path
from typing import Callable, Mapping, NamedTuple, Sequence

from release.link_map import Input
from release.failures import Failure
from release.work import Work

OBJDUMP = "i686-w64-mingw32-objdump"


class PartsUnknown(Failure):
    """A part of the exe whose bytes, package or licence cannot be read: no zip without its notice."""


class Part(NamedTuple):
    input: Input
    package: str
    version: str
    architecture: str
    source: str  # the source file, as its package's sources name it; "" where the part names none
    sha1: str
    sha256: str


def ar_members(data: bytes, archive: str) -> dict[str, list[bytes]]:
    """The members of a Unix archive (GNU's format, as binutils writes it), by name: several
    where members share a name."""
    if not data.startswith(b"!<arch>\n"):
        raise PartsUnknown(f"{archive} is no archive that this reads")
    members: dict[str, list[bytes]] = {}
    long_names, at = b"", 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name, size = header[:16].rstrip(b" "), int(header[48:58])
        body = data[at + 60:at + 60 + size]
        at += 60 + size + size % 2
        if name == b"//":
            long_names = body
            continue
        if name in (b"/", b"/SYM64/"):
            continue
        if name.startswith(b"/") and name[1:].isdigit():
            start = int(name[1:])
            name = long_names[start:long_names.index(b"/\n", start)]
        members.setdefault(name.removesuffix(b"/").decode("utf-8", "surrogateescape"), []).append(body)
    return members


def input_bytes(inputs: Sequence[Input]) -> dict[Input, bytes]:
    """Each input's bytes, every archive read once."""
    archives: dict[str, dict[str, list[bytes]]] = {}
    found = {}
    for each in inputs:
        try:
            if not each.member:
                found[each] = Path(each.path).read_bytes()
                continue
            if each.path not in archives:
                archives[each.path] = ar_members(Path(each.path).read_bytes(), each.path)
        except OSError as error:
            raise PartsUnknown(f"cannot read {each.name()}, which went into launcher.exe: {error.strerror}") from None
        named = archives[each.path].get(each.member, [])
        if len(named) != 1:
            # A map names a member by its name alone.
            raise PartsUnknown(f"{each.path} has {len(named) or 'no'} members named {each.member}, which the linker's map "
                               f"names: {'which of them went in cannot be told' if named else 'it is not the archive that was linked'}")
        found[each] = named[0]
    return found


def debug_sources(work: Work, objects: Sequence[bytes], environment: Mapping[str, str]) -> list[str]:
    """The source file each object's debug information names first (its compile unit), "" where
    it has none: the parts are written to the work folder and read by one objdump."""
    folder = work.files.parts
    folder.mkdir(exist_ok=True)
    paths = [folder / f"{index}.o" for index in range(len(objects))]
    for path, data in zip(paths, objects):
        path.write_bytes(data)
    status, output, errors = work.capture([OBJDUMP, "--dwarf=info", *map(str, paths)], environment)
    if status != 0:
        raise PartsUnknown(f"{OBJDUMP} cannot read the parts' debug information: {' '.join(errors.decode('utf-8', 'replace').split())}")
    sources = {str(path): "" for path in paths}
    current = None
    for line in output.decode("utf-8", "surrogateescape").splitlines():
        header = re.fullmatch(r"(.+):\s+file format \S+", line)
        if header:
            current = header.group(1)
            continue
        name = re.search(r"DW_AT_name\s*:(?: \([^)]*\):)? (.+)$", line)
        if name and current in sources and not sources[current]:
            sources[current] = os.path.normpath(name.group(1).strip())
    return [sources[str(path)] for path in paths]


def packages_of(work: Work, paths: Sequence[str], environment: Mapping[str, str]) -> dict[str, str]:
    """The Debian package that holds each file, as dpkg -S names it: asked once of all the paths
    as installed, then once of those it did not name, with their links resolved."""
    found: dict[str, str] = {}
    wanted = sorted(set(paths))
    ways: tuple[Callable[[str], str], ...] = (str, os.path.realpath)  # as installed, then with links resolved
    for asked_as in ways:
        left = [path for path in wanted if path not in found]
        if not left:
            break
        _, output, _ = work.capture(["dpkg", "-S", *dict.fromkeys(map(asked_as, left))], environment)  # 1 where one is no package's
        owners: dict[str, list[str]] = {}
        for line in output.decode("utf-8", "surrogateescape").splitlines():
            owner, _, file = line.partition(": ")
            owners.setdefault(file, []).append(owner)
        for path in left:
            named = owners.get(asked_as(path), [])
            if len(named) == 1 and ", " not in named[0]:
                found[path] = named[0].partition(":")[0]  # "zlib1g:i386" is zlib1g
    for path in wanted:
        if path not in found:
            raise PartsUnknown(f"{path}, which went into launcher.exe, is no file of a Debian package that dpkg -S names")
    return found


def versions_of(work: Work, packages: Sequence[str], environment: Mapping[str, str]) -> dict[str, tuple[str, str]]:
    """Each package's version and architecture."""
    status, output, _ = work.capture(["dpkg-query", "-W", "-f", "${Package}\t${Version}\t${Architecture}\n", *packages],
                                     environment)
    found = {}
    for line in output.decode("utf-8", "surrogateescape").splitlines():
        package, version, architecture = (line.split("\t") + ["", ""])[:3]
        if version:
            found[package] = (version, architecture)
    missing = [package for package in packages if package not in found]
    if status != 0 or missing:
        raise PartsUnknown(f"dpkg-query gives no version of {' '.join(missing) or 'the packages'}, whose files went into launcher.exe")
    return found


def linked_parts(work: Work, inputs: Sequence[Input], environment: Mapping[str, str]) -> list[Part]:
    """The parts of the inputs, in the inputs' order."""
    data = input_bytes(inputs)
    sources = debug_sources(work, [data[each] for each in inputs], environment)
    owners = packages_of(work, [each.path for each in inputs], environment)
    versions = versions_of(work, sorted(set(owners.values())), environment)
    parts = []
    for each, source in zip(inputs, sources):
        package = owners[each.path]
        version, architecture = versions[package]
        parts.append(Part(each, package, version, architecture, source,
                          hashlib.sha1(data[each]).hexdigest(), hashlib.sha256(data[each]).hexdigest()))
    return parts
