"""What a commit's release makes of a signed launcher.exe that it will not take today (its
signature has lapsed since, or its stamp's authority is not among the roots here): its unsigned
release, with the exe in its place, README.txt's signature words read from the file, and
SHA256SUMS and the zip made again as that release made them. Nothing here judges trust: a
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

    def replaced(name: str, data: bytes) -> bytes:
        index = by_name[name]
        before = found[index][1]
        found[index] = (found[index][0], data)
        return before

    sentence = f" of this release is {trust.line([])}.".encode()
    readme = found[by_name["README.txt"]][1]
    if readme.count(sentence) != 1:
        return "its README.txt does not say \"of this release is not signed.\" once"
    changed = {"launcher.exe": exe,
               "README.txt": readme.replace(sentence, f" of this release is {trust.line(signature)}.".encode())}
    def sum_line(data: bytes, name: str) -> bytes:
        """A line of SHA256SUMS, as sha256sum writes it."""
        return f"{hashlib.sha256(data).hexdigest()}  {name}\n".encode()

    sums = found[by_name["SHA256SUMS"]][1]
    for name, data in changed.items():
        old = sum_line(replaced(name, data), name)
        if sums.count(old) != 1:
            return f"its SHA256SUMS does not give {name}'s sum once"
        sums = sums.replace(old, sum_line(data, name))
    replaced("SHA256SUMS", sums)
    out.write_bytes(zipped(found, level))
    return ""
