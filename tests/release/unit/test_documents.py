"""The release's README.txt from its template, and BUILDINFO written and read back."""

import pytest

from release import documents
from release.documents import BuildInfo, BuildInfoError, TemplateError

TEMPLATE = """Setup Launcher @VERSION@
[for requireAdministrator]
Asks for elevation (@EXECUTION_LEVEL@).
[end]
[for asInvoker]
Runs as the user (@EXECUTION_LEVEL@).
[end]
Built from commit @COMMIT@; @SIGNATURE@.

"""
VALUES = {"VERSION": "1.0.0", "COMMIT": "abc, with changes", "EXECUTION_LEVEL": "asInvoker",
          "SIGNATURE": 'signed by CN="A & B \\\\ @VERSION@"'}


def test_the_readme_keeps_the_levels_part_and_the_values_as_they_are_with_windows_line_ends() -> None:
    text = documents.readme(TEMPLATE, "asInvoker", VALUES)
    assert text == ("Setup Launcher 1.0.0\r\nRuns as the user (asInvoker).\r\n"
                    'Built from commit abc, with changes; signed by CN="A & B \\\\ @VERSION@".\r\n').encode()


def test_a_level_the_template_has_no_part_for_is_refused() -> None:
    with pytest.raises(TemplateError, match="no elevation paragraph for highestAvailable"):
        documents.readme(TEMPLATE, "highestAvailable", VALUES)


def test_the_shipped_template_has_a_part_for_each_level() -> None:
    template = documents.TEMPLATE.read_text(encoding="utf-8")
    for level in ("requireAdministrator", "asInvoker", "highestAvailable"):
        text = documents.readme(template, level, {**VALUES, "EXECUTION_LEVEL": level}).decode()
        assert f"requestedExecutionLevel {level}" in text.replace("\r\n", " ").replace("  ", " ")
        assert "@" not in text.replace("@VERSION@", "")


INFO = BuildInfo("0123456789abcdef0123456789abcdef01234567+changes", "1.0.0", "asInvoker", "https://example.org/a b",
                 1700000000, [("cmake", "3.25.1-1"), ("zlib1g", "1:1.2.13.dfsg-1"), ("zip", "not installed by dpkg")])


def test_buildinfo_reads_back_what_it_wrote() -> None:
    text = INFO.text()
    assert text.startswith("Format: launcher-buildinfo 1\nSource-Commit: 0123456789abcdef")
    assert documents.read_buildinfo(text) == INFO


@pytest.mark.parametrize("change, words", [
    (lambda text: text.replace("launcher-buildinfo 1", "launcher-buildinfo 2"), "of no format this knows"),
    (lambda text: text.replace("Version: 1.0.0\n", ""), "lacks Version"),
    (lambda text: text.replace("1700000000", "17000000000000"), "a Source-Date-Epoch in seconds"),
    (lambda text: text.replace("1700000000", "-5"), "a Source-Date-Epoch in seconds"),
    (lambda text: text + "URL: https://elsewhere\n", "gives URL twice"),
    (lambda text: text + "a line of no field\n", "no \"Name: value\""),
    (lambda text: text.replace("URL: ", "URL:"), "no \"Name: value\""),
])
def test_buildinfo_of_another_form_is_refused(change: object, words: str) -> None:
    assert callable(change)
    with pytest.raises(BuildInfoError, match=words):
        documents.read_buildinfo(change(INFO.text()))


def test_dpkg_versions_prefer_the_machines_own_architecture() -> None:
    listing = "zlib1g\ti386\t1:1.2.13-i386\nzlib1g\tamd64\t1:1.2.13\ncmake\tamd64\t3.25.1-1\nmingw-w64-common\tall\t10.0.0-3\n"
    assert documents.dpkg_versions(listing, "amd64") == {"zlib1g": "1:1.2.13", "cmake": "3.25.1-1",
                                                        "mingw-w64-common": "10.0.0-3"}
