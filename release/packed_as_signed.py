"""What a commit's release makes of a signed launcher.exe that it will not take today (its
signature has lapsed since, or its stamp's authority is not among the roots here): its unsigned
release, with the exe in its place, README.txt's signature words read from the file, the sums
that other files give of those two (and of each other) made again, and the zip made again as
that release made it. Nothing here judges trust: a
genuine release whose signature no longer holds is still that commit's build."""

from __future__ import annotations

import copy
import hashlib
import io
import zipfile
from pathlib import Path

from release import trust


def entries(zip_path: Path) -> list[tuple[zipfile.ZipInfo, bytes]]:
    with zipfile.ZipFile(zip_path) as archive:
        return [(info, archive.read(info)) for info in archive.infolist()]


def zipped(found: list[tuple[zipfile.ZipInfo, bytes]], level: int) -> bytes:
    """The entries zipped again as they stand (names, order, times, modes), at that level."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for info, data in found:
            archive.writestr(copy.copy(info), data, compresslevel=level)
    return out.getvalue()


def level_of(unsigned_zip: Path, found: list[tuple[zipfile.ZipInfo, bytes]]) -> int | None:
    """The deflate level at which zipping the unsigned release's entries again gives its zip byte
    for byte; None where none does (a release that zips otherwise)."""
    made = unsigned_zip.read_bytes()
    return next((level for level in (6, 9, 1, 2, 3, 4, 5, 7, 8, 0) if zipped(found, level) == made), None)


def packed_as_signed(unsigned_zip: Path, exe: bytes, signature: list[trust.Judgement], out: Path) -> str:
    """Writes the zip the release of the unsigned zip's commit makes of the signed exe; "" where it
    did, else why it cannot be told."""
    found = entries(unsigned_zip)
    level = level_of(unsigned_zip, found)
    if level is None:
        return "its unsigned zip cannot be made again here"
    by_name = {info.filename.split("/", 1)[-1]: index for index, (info, _) in enumerate(found)}
    if not {"launcher.exe", "README.txt", "SHA256SUMS"} <= by_name.keys():
        return "its unsigned zip lacks launcher.exe, README.txt or SHA256SUMS"
    sentence = f" of this release is {trust.line([])}.".encode()
    readme = found[by_name["README.txt"]][1]
    if readme.count(sentence) != 1:
        return "its README.txt does not say \"of this release is not signed.\" once"
    changed = {"launcher.exe": exe,
               "README.txt": readme.replace(sentence, f" of this release is {trust.line(signature)}.".encode())}
    sums = found[by_name["SHA256SUMS"]][1]
    for name in changed:
        if sums.count(f"{digest(found[by_name[name]][1])}  {name}\n".encode()) != 1:
            return f"its SHA256SUMS does not give {name}'s sum once"
    for name, data in digests_replaced(found, by_name, changed).items():
        found[by_name[name]] = (found[by_name[name]][0], data)
    out.write_bytes(zipped(found, level))
    return ""


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def digests_replaced(found: list[tuple[zipfile.ZipInfo, bytes]], by_name: dict[str, int],
                     changed: dict[str, bytes]) -> dict[str, bytes]:
    """The changed files, and every other file that gives the SHA-256 of a changed one (SHA256SUMS,
    the SBOM, the provenance) with that sum replaced, until none gives an old sum: the provenance
    gives the exe's, SHA256SUMS the provenance's."""
    made = dict(changed)
    while True:
        sums = {digest(found[by_name[name]][1]).encode(): digest(data).encode() for name, data in made.items()}
        more = {}
        for name, index in by_name.items():
            if name in changed:
                continue
            data = found[index][1]
            for old, new in sums.items():
                data = data.replace(old, new)
            if data != made.get(name, found[index][1]):
                more[name] = data
        if not more:
            return made
        made.update(more)
