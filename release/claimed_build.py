"""The build that a file given to verify-release claims to be: what a release zip's files (read
within a release's bounds) and its BUILDINFO say of it, or a launcher.exe's manifest and version
resource."""

from __future__ import annotations

import re
import zipfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Literal

from release import comparison, documents, pe
from release.failures import Failure

FILES = ("launcher.exe", "LICENSE", "README.txt", "SHA256SUMS", "BUILDINFO")
# What releases write since they say what they are made of; an earlier one has none of them.
MADE_OF = (documents.NOTICES, documents.SBOM, documents.PROVENANCE)


class CannotCheck(Failure):
    """Why no verdict can be given."""


@dataclass
class ClaimedBuild:
    form: Literal["zip", "exe"]  # a release zip, or a launcher.exe alone
    commit: str
    level: str
    url: str
    files: dict[str, bytes] = field(default_factory=dict)
    info: documents.BuildInfo | None = None
    extra: list[str] = field(default_factory=list)


def read_zip(path: Path) -> ClaimedBuild:
    """What a release zip says of its build, its entries read within a release's bounds."""
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        folder = next((name.split("/")[0] for name in names if re.fullmatch(r"[^/]*/launcher\.exe", name)), None)
        if folder is None:
            raise CannotCheck("it is no release zip: it has no launcher.exe in a folder of its own")
        files, budget = {}, comparison.TOTAL_LIMIT
        present = [file for file in MADE_OF if f"{folder}/{file}" in names]
        for file in (*FILES, *present):
            if f"{folder}/{file}" not in names:
                if file == "BUILDINFO":
                    raise CannotCheck("the zip has no BUILDINFO: it was made by a release that recorded no build, which this cannot rebuild")
                raise CannotCheck(f"it is no release zip: it has no {folder}/{file}")
            try:
                files[file] = comparison.read_entry(archive, archive.getinfo(f"{folder}/{file}"), budget)
            except comparison.TooLarge as error:
                raise CannotCheck(f"it is no release zip: {error}") from None
            except (zipfile.BadZipFile, OSError, EOFError) as error:
                raise CannotCheck(f"its {file} cannot be read: {error}") from None
            budget -= len(files[file])
    extra = [name for name in names if name not in {f"{folder}/{file}" for file in (*FILES, *MADE_OF)}]
    try:
        info = documents.read_buildinfo(files["BUILDINFO"].decode("utf-8", "surrogateescape"))
    except documents.BuildInfoError as error:
        raise CannotCheck(str(error)) from None
    return ClaimedBuild("zip", info.commit, info.level, info.url, files, info, extra)


def read_claimed_build(path: Path) -> ClaimedBuild:
    if zipfile.is_zipfile(path):
        return read_zip(path)
    data = path.read_bytes()
    if data[:2] != b"MZ":
        raise CannotCheck("it is neither a release zip nor a launcher.exe")
    level = pe.manifest_level(data)
    if not level:
        raise CannotCheck("it is no launcher.exe: it has no manifest with an execution level")
    return ClaimedBuild("exe", pe.version_string(data, "SourceCommit"), level, pe.version_string(data, "URL"),
                        {"launcher.exe": data})
