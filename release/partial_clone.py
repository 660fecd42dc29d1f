"""A partial clone (git clone --filter=blob:none) has a commit without all of its files, which a
clone of it for a rebuild cannot read: they are fetched from its promisor remote first."""

from __future__ import annotations

from pathlib import Path
from typing import Mapping

from release.work import Work


class FilesMissing(Exception):
    """Why the commit's files cannot be had."""


def missing_objects(work: Work, checkout: Path, commit: str, environment: Mapping[str, str]) -> list[bytes]:
    """The objects of the commit's tree that the checkout lacks (a partial clone's)."""
    status, listing, errors = work.capture(["git", "-C", str(checkout), "rev-list", "--objects", "--missing=print",
                                            "--no-walk", commit], environment)
    if status != 0:
        raise FilesMissing(f"git cannot list the files of commit {commit}: " + " ".join(errors.decode("utf-8", "replace").split()))
    return [line[1:] for line in listing.splitlines() if line.startswith(b"?")]


def fetch_missing_files(work: Work, checkout: Path, commit: str, environment: Mapping[str, str]) -> None:
    """A partial clone (git clone --filter=blob:none) has the commit but not all of its files,
    which its clone for the rebuild cannot read: they are fetched from its promisor remote, all
    at once as git fetches them itself, or the check cannot be made, saying why."""
    missing = missing_objects(work, checkout, commit, environment)
    if not missing:
        return
    _, config, _ = work.capture(["git", "-C", str(checkout), "config", "--get-regexp", r"^remote\..*\.promisor$"], environment)
    remotes = [name.removeprefix(b"remote.").removesuffix(b".promisor").decode("utf-8", "replace")
               for name, _, value in (line.partition(b" ") for line in config.splitlines()) if value.strip() == b"true"]
    errors = b""
    for remote in remotes:
        _, _, errors = work.capture(["git", "-C", str(checkout), "-c", "fetch.negotiationAlgorithm=noop", "fetch", remote,
                                     "--no-tags", "--no-write-fetch-head", "--recurse-submodules=no",
                                     "--filter=blob:none", "--stdin"], {**environment, "GIT_TERMINAL_PROMPT": "0"}, stdin=b"\n".join(missing) + b"\n")
        missing = missing_objects(work, checkout, commit, environment)
        if not missing:
            return
    why = (f"git could not fetch them from {', '.join(remotes)}: " + " ".join(errors.decode("utf-8", "replace").split())
           if remotes else "and it names no remote to fetch them from")
    raise FilesMissing(f"this checkout is a partial clone that lacks {len(missing)} of the files of commit {commit}, {why}; "
                       "check from a clone that has them (one made without --filter)")
