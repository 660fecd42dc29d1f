"""What the release and the kit share between building and publishing: the zip's name from the
arguments, the run's work folder, the sources' commit and time, the release's documents (its
notices, SBOM and provenance among them) and checksums, and the zip put into the dist folder."""

from __future__ import annotations

import hashlib
import os
import shutil
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Mapping, Sequence

from release import archive, documents, notices, provenance, sbom
from release.arguments import ZipProduct, read_cmake_arguments, source_version
from release.environment import git_environment, left_out
from release.failures import Failure
from release.interrupts import interrupts_held
from release.licensing import MadeOf
from release.publisher import Publisher
from release.run import Run
from release.settings import Settings
from release.sources import Checkout, read_checkout, source_date
from release.work import Work
from release.work_folder import WorkFolder

# The characters of a path that sh (through windres) or CMake read specially, measured; a
# temporary folder whose real path holds one is never used.
PATH_SAFE = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+,=@%~ :#&!{}[]-")
UNSAFE_LIST = "' \" ( ) $ ; \\ ` < > | * ? or control characters"


class WorkFolderError(Failure):
    """The temporary folder cannot hold the run's work folder."""


def name_the_zip(run: Run, checkout: Path, arguments: list[str], product: ZipProduct) -> None:
    """Refuses an argument that is no CMake option passed on, and names the zip as the sources
    and the arguments give it, before anything runs, so that a run that fails at any moment
    removes an earlier zip of it. Where a cache file or a removal may set the level, the name
    waits for CMake: until then a failure removes nothing."""
    naming = read_cmake_arguments(arguments, run.script)
    if naming.name_unknown_until:
        run.publisher.name_unknown_until = naming.name_unknown_until
    else:
        run.publisher.name(source_version(checkout), naming.level, product)


def unsafe_character(path: bytes) -> str:
    """The first character of the path that the build tools cannot take, as the message names it."""
    for byte in path:
        if byte < 0x80 and byte not in PATH_SAFE:
            return "a control character" if byte < 0x20 or byte == 0x7F else f"\"{chr(byte)}\""
    return ""


def start_work(run: Run, inputs: Settings) -> Work:
    """The run's work: its work folder and the log of its tools, in the temporary folder; and the
    line that names what of the caller's environment is left out."""
    unused = left_out(inputs.environment)
    if unused:
        run.say(f"{run.script}: not using {' '.join(unused)} from the environment: what it makes depends only on the "
                "commit, the arguments and the settings that --help names")
    temporary = inputs.environment.get("TMPDIR") or "/tmp"
    real = os.path.realpath(temporary)
    if not os.path.isdir(real):
        raise WorkFolderError(f"cannot use the temporary folder {temporary} (TMPDIR): it is no folder")
    odd = unsafe_character(os.fsencode(real))
    if odd:
        raise WorkFolderError(f"the temporary folder {real} (TMPDIR) holds {odd}, which the build tools cannot take in a path: "
                              f"set TMPDIR to a folder without {UNSAFE_LIST}")
    root = log = None
    # Each is the run's to remove at its end once run.work holds it: a signal waits until then.
    with interrupts_held():
        try:
            root = Path(tempfile.mkdtemp(prefix=f"launcher-{run.script}.", dir=real))
            fd, name = tempfile.mkstemp(prefix=f"launcher-{run.script}.", suffix=".log", dir=real)
            os.close(fd)
            log = Path(name)
            WorkFolder(root).tmp.mkdir()
        except OSError:
            if root:
                shutil.rmtree(root, ignore_errors=True)
            if log:
                log.unlink(missing_ok=True)
            raise WorkFolderError(f"cannot make a work folder in {real} (TMPDIR)") from None
        run.work = Work(root, log)
    return run.work


@dataclass
class Sources:
    checkout: Checkout
    epoch: int


def read_sources(work: Work, checkout: Path, inputs: Settings, environment: Mapping[str, str]) -> Sources:
    git_env = git_environment(environment)
    found = read_checkout(work, checkout, git_env)
    return Sources(found, source_date(work, found, inputs.value("SOURCE_DATE_EPOCH"), git_env))


def tool_versions(work: Work, environment: Mapping[str, str],
                  packages: Sequence[str] = documents.TOOL_PACKAGES) -> list[tuple[str, str]]:
    """The versions here of Debian packages: by default those of the tools that make a release's bytes."""
    _, native, _ = work.capture(["dpkg", "--print-architecture"], environment)
    _, listing, _ = work.capture(["dpkg-query", "-W", "-f", "${Package}\t${Architecture}\t${Version}\n", *packages],
                                 environment)
    versions = documents.dpkg_versions(listing.decode("utf-8", "replace"), native.decode().strip())
    return [(package, versions.get(package, "not installed by dpkg")) for package in packages]


def package_documents(work: Work, checkout: Path, sources: Sources, values: Mapping[str, str], level: str, signature: str,
                      made: MadeOf, package: Path, environment: Mapping[str, str]) -> str:
    """Beside launcher.exe, the documents of the release: LICENSE, NOTICES.txt, README.txt,
    BUILDINFO, the SBOM, the provenance and SHA256SUMS; the checksums."""
    commit = sources.checkout.commit
    if commit is None:
        named = "unknown (not built from a git checkout)"
    else:
        named = commit + (", with changes that were not committed" if sources.checkout.changed else "")
    (package / "LICENSE").write_bytes((checkout / "LICENSE").read_bytes())
    (package / documents.NOTICES).write_bytes(notices.notices(values["LAUNCHER_VERSION"], made))
    readme = documents.readme(documents.TEMPLATE.read_text(encoding="utf-8"), level,
                              {"VERSION": values["LAUNCHER_VERSION"], "COMMIT": named, "EXECUTION_LEVEL": level,
                               "SIGNATURE": signature})
    (package / "README.txt").write_bytes(readme)
    info = documents.BuildInfo(sources.checkout.commit_value() or "none", values["LAUNCHER_VERSION"], level,
                               values["LAUNCHER_URL"], sources.epoch, tool_versions(work, environment))
    (package / "BUILDINFO").write_text(info.text(), encoding="utf-8", errors="surrogateescape")
    exe_sum = hashlib.sha256((package / "launcher.exe").read_bytes()).hexdigest()
    # The licence's copyright line, as CMake read it for the version resource.
    (package / documents.SBOM).write_bytes(sbom.sbom(info, exe_sum, values["LAUNCHER_COPYRIGHT"] or "NOASSERTION", made))
    stated = {name: (package / name).read_bytes() for name in documents.STATED}
    (package / documents.PROVENANCE).write_bytes(provenance.statement(info, stated))
    sums = archive.checksums(package, documents.SUMMED)
    (package / "SHA256SUMS").write_text(sums, encoding="utf-8", errors="surrogateescape")
    return sums


def zip_and_publish(publisher: Publisher, zip_file: Path, top: Path, epoch: int) -> Path:
    """The zip of the folder, published: where it is now."""
    archive.reproducible_zip(zip_file, top, epoch)
    return publisher.publish(zip_file)
