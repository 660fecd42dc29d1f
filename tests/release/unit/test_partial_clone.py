"""A partial clone for verify-release: the files of the commit to rebuild that the clone lacks
are fetched before its clone for the rebuild is made, or the check cannot be made, saying why."""

import os
import subprocess
from pathlib import Path

import pytest

from release.work import Work
from release.partial_clone import FilesMissing, fetch_missing_files, missing_objects


def git(*arguments: str | Path, environment: dict[str, str]) -> str:
    return subprocess.run(["git", *map(str, arguments)], env=environment, check=True, capture_output=True).stdout.decode().strip()


@pytest.fixture
def environment(tmp_path: Path) -> dict[str, str]:
    return {"PATH": os.environ["PATH"], "HOME": str(tmp_path), "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_AUTHOR_NAME": "a", "GIT_AUTHOR_EMAIL": "a@example.org", "GIT_COMMITTER_NAME": "a",
            "GIT_COMMITTER_EMAIL": "a@example.org"}


@pytest.fixture
def origin(tmp_path: Path, environment: dict[str, str]) -> tuple[Path, str]:
    """A repository of two commits that serves partial clones; the first commit's name."""
    origin = tmp_path / "origin"
    git("init", "-q", origin, environment=environment)
    git("-C", origin, "config", "uploadpack.allowFilter", "true", environment=environment)
    for text in ("first", "second"):
        (origin / "file.txt").write_text(text)
        git("-C", origin, "add", "file.txt", environment=environment)
        git("-C", origin, "commit", "-qm", text, environment=environment)
    return origin, git("-C", origin, "rev-parse", "HEAD~1", environment=environment)


@pytest.mark.parametrize("clone, origin_there, left", [
    ("--filter=blob:none", True, 0),   # fetched from the promisor remote
    ("--no-local", True, 0),           # a whole clone lacks nothing
    ("--filter=blob:none", False, 1),  # the remote gone: cannot check, saying why
])
def test_a_partial_clone_fetches_the_files_of_the_commit_or_says_why_it_cannot(
        tmp_path: Path, environment: dict[str, str], origin: tuple[Path, str], clone: str, origin_there: bool, left: int) -> None:
    repository, first = origin
    checkout = tmp_path / "checkout"
    git("clone", "-q", clone, f"file://{repository}", checkout, environment=environment)
    (tmp_path / "work").mkdir()
    work = Work(tmp_path / "work", tmp_path / "work.log")
    assert len(missing_objects(work, checkout, first, environment)) == (1 if clone.startswith("--filter") else 0)
    if not origin_there:
        repository.rename(tmp_path / "moved")
        with pytest.raises(FilesMissing, match=f"partial clone that lacks 1 of the files of commit {first}, git could not "
                                              "fetch them from origin: .*; check from a clone that has them"):
            fetch_missing_files(work, checkout, first, environment)
    else:
        fetch_missing_files(work, checkout, first, environment)
    assert len(missing_objects(work, checkout, first, environment)) == left
