"""The README and the pages under docs/ against this checkout: every link leads to a file and
heading that are there, every command and script they name exists, the README names the two
commands and every page, and every setting that `scripts/release.sh --help` lists is in the
settings table of the releasing page, and every cache entry it takes in its arguments table."""

import re
import subprocess
import sys
import unicodedata
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]
README = CHECKOUT / "README.md"
PAGES = sorted((CHECKOUT / "docs").glob("*.md"))
ALL_PAGES = [README, *PAGES]

LINK = re.compile(r"\]\(([^)\s]+)\)")
SCRIPT = re.compile(r"(?<![\w/.-])(scripts/[\w.-]+\.sh)\b")
TEST_PATH = re.compile(r"(?<![\w/.-])(tests/[\w./-]+\.(?:sh|py|mjs|cpp|cmd))\b")


def slug(heading: str) -> str:
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = heading.strip().lower()
    kept = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LN")
    return kept.replace(" ", "-")


def anchors(page: Path) -> set[str]:
    headings = re.findall(r"^#{1,6} +(.+)$", page.read_text(encoding="utf-8"), re.MULTILINE)
    return {slug(heading) for heading in headings}


def code_blocks(page: Path) -> list[str]:
    return re.findall(r"^```\n(.*?)^```$", page.read_text(encoding="utf-8"), re.MULTILINE | re.DOTALL)


def name(page: Path) -> str:
    return str(page.relative_to(CHECKOUT))


def test_slug_follows_github() -> None:
    assert slug("Elevation and the manifest") == "elevation-and-the-manifest"
    assert slug("With a key on a token or an HSM") == "with-a-key-on-a-token-or-an-hsm"
    assert slug("What `run-tests.cmd` does, step by step") == "what-run-testscmd-does-step-by-step"


@pytest.mark.parametrize("page", ALL_PAGES, ids=name)
def test_links_lead_to_files_and_headings_that_are_there(page: Path) -> None:
    for target in LINK.findall(page.read_text(encoding="utf-8")):
        if re.match(r"[a-z]+:", target):
            continue  # a web address: not this checkout's
        path, _, anchor = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        assert linked.exists(), f"{name(page)} links to {target}, which is not there"
        if anchor:
            assert anchor in anchors(linked), f"{name(page)} links to {target}: no such heading"


@pytest.mark.parametrize("page", ALL_PAGES, ids=name)
def test_scripts_and_tests_named_are_there(page: Path) -> None:
    text = page.read_text(encoding="utf-8")
    for script in SCRIPT.findall(text):
        assert (CHECKOUT / script).is_file(), f"{name(page)} names {script}, which is not there"
    for test in TEST_PATH.findall(text):
        assert (CHECKOUT / test).is_file(), f"{name(page)} names {test}, which is not there"


def test_readme_gives_the_two_commands_and_every_page() -> None:
    commands = [line for block in code_blocks(README) for line in block.splitlines()]
    for command in ("scripts/demo.sh", "scripts/test.sh"):
        assert command in commands, f"README.md gives no command {command}"
        assert (CHECKOUT / command).stat().st_mode & 0o111, f"{command} cannot be run"
    linked = {(CHECKOUT / target.partition("#")[0]).resolve() for target in LINK.findall(README.read_text(encoding="utf-8"))}
    for page in PAGES:
        assert page in linked, f"README.md does not link {name(page)}"


def release_settings() -> list[str]:
    usage = subprocess.run([str(CHECKOUT / "scripts/release.sh"), "--help"], capture_output=True, text=True, check=True)
    settings = usage.stdout.partition("Settings")[2]
    assert settings, "scripts/release.sh --help has no settings section"
    return re.findall(r"^ +([A-Z][A-Z0-9_]+) ", settings, re.MULTILINE)


def test_the_settings_table_is_the_settings_the_release_declares() -> None:
    page = (CHECKOUT / "docs/releasing.md").read_text(encoding="utf-8")
    table = [name for name in re.findall(r"^\| `([A-Z][A-Z0-9_]+)` \|", page, re.MULTILINE) if name.startswith(("LAUNCHER_", "SOURCE_"))]
    sys.path.insert(0, str(CHECKOUT))
    from release import settings
    declared = [setting.name for setting in settings.SETTINGS if setting.group in settings.HEADINGS]
    shown = release_settings()
    assert "LAUNCHER_DIST_DIR" in shown and "SOURCE_DATE_EPOCH" in shown
    assert table == shown, "docs/releasing.md's settings table is not the release's --help, in its order"
    assert shown == declared, "--help does not show the settings release/settings.py declares for the release"


def test_the_arguments_table_is_the_cache_entries_the_release_takes() -> None:
    page = (CHECKOUT / "docs/releasing.md").read_text(encoding="utf-8")
    section = page.partition("## The arguments: CMake options")[2].partition("\n## ")[0]
    table = re.findall(r"^\| `-D([A-Z][A-Z0-9_]+)=` \|", section, re.MULTILINE)
    sys.path.insert(0, str(CHECKOUT))
    from release import arguments
    assert table == list(arguments.NAMES), "docs/releasing.md's arguments table is not the -D entries release/arguments.py takes"
