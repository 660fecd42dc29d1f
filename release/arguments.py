"""The command line of the release and the kit, and the zip's name it gives: pure functions."""

from __future__ import annotations

import re
from dataclasses import dataclass
from pathlib import Path
from typing import Literal

from release.failures import Failure

DEFAULT_LEVEL = "requireAdministrator"
OPTIONS = "-D NAME=value, -U NAME, -C <cache file>, -W<warnings>, --log-level=<level> (see --help)"
# The cache entries a release may set: the rest of the build is the commit's.
NAMES = ("LAUNCHER_EXECUTION_LEVEL", "LAUNCHER_URL")
# What a zip holds: the launcher's release, or the self-test kit.
ZipProduct = Literal["win32", "selftest"]


class ArgumentError(Failure):
    """An argument that is not taken."""


def wants_help(arguments: list[str]) -> bool:
    """Whether --help or -h is among the arguments, wherever."""
    return any(argument in ("-h", "--help") for argument in arguments)


def zip_name(version: str, level: str, product: ZipProduct) -> str | None:
    """launcher-<version>-<product>, with the level where it is not the default, so that two builds
    cannot be mixed up; None for a level that is no name at all (which must never name a file,
    as "../x" would, outside the dist folder)."""
    if not re.fullmatch(r"[A-Za-z]+", level):
        return None
    if level == DEFAULT_LEVEL:
        return f"launcher-{version}-{product}"
    return f"launcher-{version}-{product}-{level}"


def source_version(checkout: Path) -> str:
    """The project's version, read from CMakeLists.txt before anything is configured."""
    text = (checkout / "CMakeLists.txt").read_text(encoding="utf-8", errors="replace")
    found = re.search(r"^project\(launcher VERSION ([0-9][0-9.]*)[ )]", text, re.MULTILINE)
    return found.group(1) if found else ""


@dataclass
class ZipNaming:
    """The level the arguments give (the last wins, as in CMake), or why it is not known before
    CMake has run: a cache file or a removal may set it."""
    level: str = DEFAULT_LEVEL
    name_unknown_until: str = ""


def read_cmake_arguments(arguments: list[str], script: str) -> ZipNaming:
    """Refuses an argument that is no CMake option the scripts pass on; what they say of the level."""
    naming = ZipNaming()
    pending = ""
    for argument in arguments:
        if pending:
            argument, pending = pending + argument, ""
        if argument in ("-D", "-U", "-C"):
            pending = argument
        elif re.match(r"-DLAUNCHER_EXECUTION_LEVEL(:[^=]*)?=", argument):
            naming.level = argument.partition("=")[2]
        elif found := re.match(r"-D([^=:]*)(:[^=]*)?=", argument, re.DOTALL):
            if found.group(1) not in NAMES:
                raise ArgumentError(f"\"{argument}\" sets {found.group(1)}, which {script} does not take: it takes "
                                    f"{' and '.join(f'-D{name}=' for name in NAMES)} (see --help)")
        elif re.match(r"-[UC].", argument, re.DOTALL):
            naming.name_unknown_until = f"CMake has read {argument[:2]} {argument[2:]}"
        elif re.match(r"-W.", argument, re.DOTALL) or argument.startswith("--log-level=") or argument in (
                "--warn-uninitialized", "--no-warn-unused-cli"):
            pass
        else:
            raise ArgumentError(f"\"{argument}\" is no CMake option that {script} passes on: it takes {OPTIONS}")
    if pending:
        raise ArgumentError(f"{pending} at the end of the arguments wants a value after it")
    return naming
