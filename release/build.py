"""The build: the windows preset configured from a copy of the sources of its own (so that no
character of the checkout's path reaches CMake or a compiler) in a build folder of its own, the
targets built, and the values it was configured with read back as data."""

from __future__ import annotations

from pathlib import Path
from typing import Mapping, NamedTuple, Sequence

from release.arguments import ZipProduct
from release.failures import Failure
from release.publisher import Publisher
from release.sources import Checkout, copy_sources
from release.work import Work


class BuildError(Failure):
    """The build made something other than what was configured."""


def read_values(text: str) -> dict[str, str]:
    """release-values.txt: one NAME=value a line, any character in the value."""
    values = {}
    for line in text.splitlines():
        name, _, value = line.partition("=")
        values[name] = value
    return values


class Built(NamedTuple):
    """What was built: the values CMake was configured with, and the name of the run's zip."""
    values: dict[str, str]
    zip_name: str


def build_launcher(work: Work, publisher: Publisher, checkout: Checkout, sources: Sequence[str], product: ZipProduct,
                   build: Path, targets: Sequence[str], arguments: Sequence[str], environment: Mapping[str, str]) -> Built:
    """Configures the build (the checkout's commit for the exe's version resource, given last so
    that it is this checkout's whatever the arguments say), names the run's zip after what CMake
    configured before building, so that a failed build removes an earlier zip of that name, and
    builds the targets."""
    copy = work.files.sources
    copy_sources(work, checkout, sources, copy, environment)
    work.logged("configuring", ["cmake", "-S", str(copy), "--preset", "windows", "-B", str(build), *arguments,
                                f"-DLAUNCHER_COMMIT={checkout.commit_value()}"], environment)
    values = read_values((build / "release-values.txt").read_text(encoding="utf-8", errors="surrogateescape"))
    level = values.get("LAUNCHER_EXECUTION_LEVEL", "")
    name = publisher.name(values.get("LAUNCHER_VERSION", ""), level, product)
    if not name:
        raise BuildError(f"CMake configured the execution level \"{level}\", which names no zip")
    work.logged("building", ["cmake", "--build", str(build), "--target", *targets], environment)
    return Built(values, name)
