"""What the build is made of: the checkout's commit and whether its tracked files differ from
it, the time the zip's files carry, and a copy of the tracked sources for the build."""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import stat
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Mapping, Sequence

from release.failures import Failure, SettingsRefused, tool_lines
from release.work import Captured, Work

# What a zip's file times can hold (UTC, in steps of two seconds). zip would clamp any other.
EARLIEST = 315532800  # 1980-01-01 00:00:00
LATEST = 4354819198  # 2107-12-31 23:59:58
RANGE = f"from 1980-01-01 to 2107-12-31 ({EARLIEST} to {LATEST} seconds since 1970)"


class SourcesError(Failure):
    """The sources cannot be read or copied as git has them."""


@dataclass
class Checkout:
    """The commit of the sources: None for sources that are not the top of a git work tree of
    their own (a tarball, a copy vendored into another repository)."""
    folder: Path
    commit: str | None = None
    changed: bool = False

    def commit_value(self) -> str:
        """The commit as the exe's version resource and BUILDINFO name it ("" without one)."""
        if not self.commit:
            return ""
        return self.commit + ("+changes" if self.changed else "")


def git(work: Work, checkout: Path, environment: Mapping[str, str], *arguments: str) -> Captured:
    """git on the checkout, only reading: none of the packager's settings that change what is read."""
    return work.capture(["git", "-C", str(checkout), "-c", "log.showSignature=false", "-c", "core.quotePath=false",
                         *arguments], environment)


def blob_id(data: bytes) -> str:
    """The name git gives a blob of these bytes."""
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def differs_from_commit(work: Work, checkout: Path, environment: Mapping[str, str]) -> bool:
    """Whether a tracked file differs from the commit's blob, whatever git's index flags say
    (assume-unchanged, skip-worktree): each file is read and hashed as git would clean it."""
    status, listing, _ = git(work, checkout, environment, "status", "--porcelain", "--untracked-files=no")
    if status != 0 or listing.strip():
        return True
    status, tree, _ = git(work, checkout, environment, "ls-tree", "-r", "-z", "--full-tree", "HEAD")
    if status != 0:
        return True
    _, flags, _ = git(work, checkout, environment, "ls-files", "-z", "-t")
    sparse = {entry[2:] for entry in flags.split(b"\0") if entry.startswith(b"S ")}
    regular: list[tuple[bytes, str]] = []
    for entry in filter(None, tree.split(b"\0")):
        header, _, name = entry.partition(b"\t")
        mode, object_type, blob = header.split(b" ")
        path = checkout / os.fsdecode(name)
        if object_type != b"blob":
            continue  # a submodule's commit
        if not os.path.lexists(path):
            if name in sparse:
                continue  # left out of a sparse checkout: not there, not changed
            return True
        if mode == b"120000":
            if not path.is_symlink() or blob_id(os.fsencode(os.readlink(path))) != blob.decode():
                return True
            continue
        if path.is_symlink() or not path.is_file():
            return True
        if (mode == b"100755") != bool(path.stat().st_mode & stat.S_IXUSR):
            return True
        regular.append((name, blob.decode()))
    # git's own clean filters (line ends by .gitattributes) make the blob of each file.
    status, hashes, _ = work.capture(["git", "-C", str(checkout), "hash-object", "--stdin-paths"], environment,
                                     stdin=b"".join(name + b"\n" for name, _ in regular))
    if status != 0 or any(b"\n" in name for name, _ in regular):
        return True  # a name of several lines cannot be handed over: say changed rather than not
    return hashes.decode().split() != [blob for _, blob in regular]


def read_checkout(work: Work, checkout: Path, environment: Mapping[str, str]) -> Checkout:
    """The commit of the checkout, where it is the top of a git work tree of its own."""
    status, top, errors = git(work, checkout, environment, "rev-parse", "--show-toplevel")
    if status != 0:
        reason = errors.decode("utf-8", "replace")
        if "not a git repository" in reason:  # in git's own words: the locale is set for them
            return Checkout(checkout)
        raise SourcesError(f"git refuses the checkout {checkout} (set SOURCE_DATE_EPOCH and build from a copy that is no "
                           "git checkout, or do as git says)", tool_lines("git", reason))
    if Path(os.fsdecode(top.rstrip(b"\n"))).resolve() != checkout:
        return Checkout(checkout)
    status, head, _ = git(work, checkout, environment, "rev-parse", "--verify", "HEAD")
    if status != 0:
        return Checkout(checkout)
    return Checkout(checkout, head.decode().strip(), differs_from_commit(work, checkout, environment))


def utc(seconds: int) -> str:
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))


def source_date(work: Work, checkout: Checkout, setting: str, environment: Mapping[str, str]) -> int:
    """The time every file of a zip carries: the commit's, so that the same commit gives the same
    zip; SOURCE_DATE_EPOCH, where set, wins, as for other reproducible builds."""
    if setting:
        if not re.fullmatch(r"[0-9]+", setting):
            raise SettingsRefused(f"SOURCE_DATE_EPOCH must be a whole number of seconds, not \"{setting}\"")
        if len(setting) > 12 or not EARLIEST <= int(setting) <= LATEST:
            raise SettingsRefused(f"SOURCE_DATE_EPOCH is {setting}: a zip's files can carry times {RANGE} only (in seconds, not milliseconds)")
        return int(setting)
    if not checkout.commit:
        raise SettingsRefused("not a git checkout: set SOURCE_DATE_EPOCH to the time the zip's files should carry")
    _, output, _ = git(work, checkout.folder, environment, "log", "-1", "--no-show-signature", "--format=%ct", "HEAD")
    epoch = int(output.decode().strip())
    if not EARLIEST <= epoch <= LATEST:
        raise SourcesError(f"the commit's time, {utc(epoch)}, is none a zip's files can carry ({RANGE}): set SOURCE_DATE_EPOCH")
    return epoch


def copy_sources(work: Work, checkout: Checkout, sources: Sequence[str], into: Path, environment: Mapping[str, str]) -> None:
    """The files of the sources, as they are now, copied into the folder. Of a git checkout only
    the tracked ones that are there (a sparse checkout leaves some out): nothing untracked gets
    into a build that README.txt says is the commit's."""
    if checkout.commit:
        status, listing, errors = git(work, checkout.folder, environment, "ls-files", "-z", "--", *sources)
        if status != 0:
            raise SourcesError("listing the tracked files failed", tool_lines("git", errors))
        files = [os.fsdecode(name) for name in listing.split(b"\0") if name]
    else:
        files = [str(path.relative_to(checkout.folder)) for source in sources
                 for path in walk(checkout.folder / source) if "node_modules" not in path.parts]
    try:
        into.mkdir()
        for name in files:
            source, target = checkout.folder / name, into / name
            if not os.path.lexists(source):
                continue
            target.parent.mkdir(parents=True, exist_ok=True)
            if source.is_symlink():
                os.symlink(os.readlink(source), target)
            else:
                shutil.copy2(source, target)
    except OSError as error:
        raise SourcesError(f"copying the sources into {into} failed", [f"  {error}"]) from None


def walk(path: Path) -> list[Path]:
    """The file itself, or the files of a folder and its subfolders, by name."""
    if not path.is_dir() or path.is_symlink():
        return [path] if os.path.lexists(path) else []
    return sorted(child for child in path.rglob("*") if not child.is_dir() or child.is_symlink())
