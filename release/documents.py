"""The release's own documents: the packagers' README.txt, made from the template beside this
file, and BUILDINFO, what a rebuild needs, as Debian's .buildinfo files have it."""

from __future__ import annotations

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

from release.failures import Failure

TEMPLATE = Path(__file__).resolve().parent / "README.txt.in"
FORMAT = "launcher-buildinfo 1"
# The files of a release beside launcher.exe, made in this order: the provenance states those
# before it, SHA256SUMS sums every one.
NOTICES, SBOM, PROVENANCE = "NOTICES.txt", "launcher.spdx.json", "provenance.intoto.json"
STATED = ("launcher.exe", "LICENSE", "README.txt", NOTICES, "BUILDINFO", SBOM)
SUMMED = (*STATED, PROVENANCE)

# The Debian packages of the tools that make a release's bytes: the compiler, binutils and
# runtime, CMake and Ninja, and the Python library and zlib that make the zip.
TOOL_PACKAGES = ("gcc-mingw-w64-i686-posix", "g++-mingw-w64-i686-posix", "gcc-mingw-w64-i686-posix-runtime",
                 "binutils-mingw-w64-i686", "mingw-w64-i686-dev", "mingw-w64-common", "cmake", "ninja-build",
                 f"libpython{sys.version_info.major}.{sys.version_info.minor}-stdlib", "zlib1g")


class TemplateError(Failure):
    """The checkout's README.txt template cannot serve this build."""


def readme(template: str, level: str, values: dict[str, str]) -> bytes:
    """README.txt of a build, with Windows line ends for the packagers' editors. Of the
    template's "[for <level>]" ... "[end]" parts it keeps those of the build's level; the
    @NAME@ placeholders take the values as they are, whatever characters they hold."""
    if f"[for {level}]" not in template.splitlines():
        raise TemplateError(f"release/README.txt.in has no elevation paragraph for {level}")
    kept, inside, keep = [], False, False
    for line in template.splitlines():
        part = re.fullmatch(r"\[for ([A-Za-z]+)\]", line)
        if part:
            inside, keep = True, part.group(1) == level
        elif line == "[end]":
            inside = False
        elif not inside or keep:
            kept.append(line)
    text = "\n".join(kept).rstrip("\n")
    text = re.sub(r"@(VERSION|COMMIT|EXECUTION_LEVEL|SIGNATURE)@", lambda found: values[found.group(1)], text)
    return "".join(line + "\r\n" for line in text.split("\n")).encode("utf-8", "surrogateescape")


@dataclass
class BuildInfo:
    commit: str  # "none" without a commit, "<commit>+changes" with changes not committed
    version: str
    level: str
    url: str
    epoch: int
    tools: list[tuple[str, str]] = field(default_factory=list)  # (Debian package, its version here)

    def text(self) -> str:
        lines = [f"Format: {FORMAT}", f"Source-Commit: {self.commit}", f"Version: {self.version}",
                 f"Execution-Level: {self.level}", f"URL: {self.url}", f"Source-Date-Epoch: {self.epoch}"]
        lines += [f"Tool: {package} {version}" for package, version in self.tools]
        return "".join(line + "\n" for line in lines)


class BuildInfoError(Exception):
    pass


def read_buildinfo(text: str) -> BuildInfo:
    """BUILDINFO as a release writes it; anything else is refused."""
    fields: dict[str, str] = {}
    tools: list[tuple[str, str]] = []
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        name, colon, value = line.partition(":")
        if not colon or not re.fullmatch(r"[A-Za-z-]+", name) or (value and not value.startswith(" ")):
            raise BuildInfoError(f"its BUILDINFO has a line that is no \"Name: value\": {line!r}")
        value = value[1:]
        if name == "Tool":
            package, _, version = value.partition(" ")
            tools.append((package, version))
        elif name in fields:
            raise BuildInfoError(f"its BUILDINFO gives {name} twice")
        else:
            fields[name] = value
    if fields.get("Format") != FORMAT:
        raise BuildInfoError("its BUILDINFO is of no format this knows")
    missing = [name for name in ("Source-Commit", "Version", "Execution-Level", "URL", "Source-Date-Epoch") if name not in fields]
    if missing or not re.fullmatch(r"[0-9]{1,12}", fields.get("Source-Date-Epoch", "")):
        raise BuildInfoError(f"its BUILDINFO lacks {' and '.join(missing) or 'a Source-Date-Epoch in seconds'}")
    return BuildInfo(fields["Source-Commit"], fields["Version"], fields["Execution-Level"], fields["URL"],
                     int(fields["Source-Date-Epoch"]), tools)


def dpkg_versions(listing: str, native: str) -> dict[str, str]:
    """The versions dpkg-query lists ("<package>\\t<architecture>\\t<version>" lines), the
    machine's own architecture first where a package is there for several (zlib1g for Wine's
    i386 and the machine's amd64)."""
    versions: dict[str, str] = {}
    for line in listing.splitlines():
        package, architecture, version = (line.split("\t") + ["", ""])[:3]
        if version and (package not in versions or architecture == native):
            versions[package] = version
    return versions
