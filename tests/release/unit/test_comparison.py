"""How verify-release tells what differs: the lines of a text, the checksums, the zip's entries,
a zip read within a release's bounds, and the exe's version resource."""

import hashlib
import contextlib
import io
import zipfile

import pytest

from release import comparison


def test_texts_that_differ_in_their_line_ends_only_say_so() -> None:
    assert comparison.unified_diff(b"a\r\nb\r\nc\n", b"a\nb\nc\n", "the rebuild's", "the zip's") == [
        "the same text but for its line ends: 2 of its 3 lines end in CR LF in the rebuild's, 0 in the zip's"]


@pytest.mark.parametrize("expected, found, shown", [
    (b"Setup Launcher 1.0.0\r\nBuilt.\r\n", b"Setup Launcher 1.0.0\nBuilt!\n", ["-Setup Launcher 1.0.0\\r", "+Setup Launcher 1.0.0"]),
    (b"one\ntwo\n", b"one\nt\x00wo\n", ["-two", "+t\\x00wo"]),
    (b"caf\xc3\xa9\n", b"caf\xe9\n", ["-café", "+caf\\xe9"]),
])
def test_differing_lines_show_their_line_ends_and_odd_bytes(expected: bytes, found: bytes, shown: list[str]) -> None:
    lines = comparison.unified_diff(expected, found, "rebuilt", "given")
    assert lines[:2] == ["--- rebuilt", "+++ given"]
    for line in shown:
        assert line in lines


def test_a_long_difference_is_cut_with_a_count() -> None:
    lines = comparison.unified_diff(b"\n".join(b"%d" % n for n in range(100)), b"", "a", "b", limit=10)
    assert len(lines) == 11 and lines[-1].startswith("... (") and lines[-1].endswith(" more lines)")


def test_checksums_that_do_not_hold_are_named() -> None:
    files = {"launcher.exe": b"exe", "README.txt": b"changed"}
    sums = (f"{hashlib.sha256(b'exe').hexdigest()}  launcher.exe\n{hashlib.sha256(b'readme').hexdigest()}  README.txt\n"
            f"{hashlib.sha256(b'x').hexdigest()}  BUILDINFO\nnot a checksum line\n").encode()
    assert comparison.sums_failures(sums, files) == ["README.txt: FAILED", "BUILDINFO: FAILED open or read",
                                                     "a line that is no checksum: 'not a checksum line'"]
    assert comparison.sums_failures(sums.split(b"\n")[0] + b"\n", files) == []


def zip_of(entries: dict[str, bytes], date: tuple[int, ...] = (2024, 1, 2, 3, 4, 6), mode: int = 0o644) -> zipfile.ZipFile:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            info = zipfile.ZipInfo(name, date)  # type: ignore[arg-type]
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, data)
    return zipfile.ZipFile(io.BytesIO(buffer.getvalue()))


def test_the_entries_that_differ_say_in_what() -> None:
    mine = comparison.entries(zip_of({"r/a": b"1", "r/b": b"22", "r/extra": b""}, mode=0o755))
    theirs = comparison.entries(zip_of({"r/a": b"1", "r/b": b"2", "r/gone": b""}, date=(2024, 1, 2, 3, 4, 8)))
    lines = comparison.zip_differences(mine, theirs)
    assert lines[0].startswith("r/a: time 2024-01-02 03:04:06 where the rebuild has 2024-01-02 03:04:08, mode 0o100755")
    assert lines[1].startswith("r/b: size 2 where the rebuild has 1, CRC ")
    assert lines[2:] == ["r/extra: not in the rebuild's zip", "r/gone: only in the rebuild's zip"]
    assert comparison.zip_differences(mine, mine) == []


def test_a_name_that_comes_twice_is_an_entry_more() -> None:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for data in (b"built", b"another"):
            info = zipfile.ZipInfo("r/launcher.exe", (2024, 1, 2, 3, 4, 6))
            info.external_attr = 0o100644 << 16
            with pytest.warns(UserWarning, match="Duplicate name") if data == b"another" else contextlib.nullcontext():
                archive.writestr(info, data)
    twice = comparison.entries(zipfile.ZipFile(io.BytesIO(buffer.getvalue())))
    once = comparison.entries(zip_of({"r/launcher.exe": b"built"}))
    assert comparison.zip_differences(twice, once) == ["r/launcher.exe (entry 2 of that name): not in the rebuild's zip"]


def test_an_entry_larger_than_a_release_holds_is_not_read_whole(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(comparison, "ENTRY_LIMIT", 1000)
    archive = zip_of({"r/launcher.exe": b"\0" * 5000, "r/LICENSE": b"MIT"})
    with pytest.raises(comparison.TooLarge, match="r/launcher.exe is 5000 bytes unpacked"):
        comparison.read_entry(archive, archive.getinfo("r/launcher.exe"), comparison.TOTAL_LIMIT)
    assert comparison.read_entry(archive, archive.getinfo("r/LICENSE"), comparison.TOTAL_LIMIT) == b"MIT"
    with pytest.raises(comparison.TooLarge):
        comparison.read_entry(archive, archive.getinfo("r/LICENSE"), 2)  # what is left of the whole budget


def test_an_entry_whose_header_lies_about_its_size_is_not_read_past_it(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(comparison, "ENTRY_LIMIT", 1000)
    archive = zip_of({"r/launcher.exe": b"\0" * 5000})
    archive.getinfo("r/launcher.exe").file_size = 10
    with pytest.raises(zipfile.BadZipFile, match="Bad CRC-32"):  # zipfile stops at the size the header gives
        comparison.read_entry(archive, archive.getinfo("r/launcher.exe"), comparison.TOTAL_LIMIT)

