"""The zip and its checksums, made by the standard library: the same files always give the same
bytes. Entries in name order under one top folder, every one with the same time (UTC, no time
zone), mode 644, no extra fields, no directory entries."""

from __future__ import annotations

import hashlib
import time
import zipfile
from pathlib import Path
from typing import Sequence

FILE_MODE = 0o100644
UNIX = 3  # the system that "made" the entries: their modes are Unix modes


def checksums(folder: Path, names: Sequence[str]) -> str:
    """SHA256SUMS as sha256sum writes it, one "<sum>  <name>" line a file, in the order given."""
    return "".join(f"{hashlib.sha256((folder / name).read_bytes()).hexdigest()}  {name}\n" for name in names)


def entry_time(epoch: int) -> tuple[int, int, int, int, int, int]:
    """A zip entry's time of the epoch, in UTC; a zip holds even seconds only."""
    moment = time.gmtime(epoch)
    return (moment.tm_year, moment.tm_mon, moment.tm_mday, moment.tm_hour, moment.tm_min, moment.tm_sec - moment.tm_sec % 2)


def reproducible_zip(zip_path: Path, top: Path, epoch: int) -> None:
    """Zips the files under the folder, kept as the zip's top folder."""
    files = sorted((path for path in top.rglob("*") if path.is_file() and not path.is_symlink()),
                   key=lambda path: str(path.relative_to(top.parent)).encode("utf-8", "surrogateescape"))
    with zipfile.ZipFile(zip_path, "w") as archive:
        for path in files:
            entry = zipfile.ZipInfo(str(path.relative_to(top.parent)), entry_time(epoch))
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = UNIX
            entry.external_attr = FILE_MODE << 16
            archive.writestr(entry, path.read_bytes(), compresslevel=6)
