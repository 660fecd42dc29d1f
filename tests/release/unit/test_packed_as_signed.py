"""What a commit's release made of a signed exe that it refuses today, made from its unsigned
release: the same bytes as the release zips a signed exe, and where the unsigned release is not
one this can make again, a reason instead of a guess."""

from __future__ import annotations

import zipfile
from pathlib import Path

import pytest

from release import archive, trust
from release.packed_as_signed import packed_as_signed

README = "Title\r\nThe signature: launcher.exe of this release is {}.\r\nMore.\r\n"


def release_zip(folder: Path, exe: bytes, signature: str) -> Path:
    """A zip as the release makes one, of those files."""
    top = folder / "launcher-1.0.0-win32"
    top.mkdir(parents=True)
    (top / "launcher.exe").write_bytes(exe)
    (top / "LICENSE").write_bytes(b"MIT\r\n")
    (top / "README.txt").write_bytes(README.format(signature).encode())
    (top / "BUILDINFO").write_bytes(b"Format: x\n")
    (top / "SHA256SUMS").write_text(archive.checksums(top, ["launcher.exe", "LICENSE", "README.txt", "BUILDINFO"]))
    archive.reproducible_zip(folder / "release.zip", top, 1700000000)
    return folder / "release.zip"


def test_the_signed_release_is_made_as_the_release_makes_it(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(trust, "line", lambda judgements: "signed by CN=Signer, not time-stamped" if judgements else "not signed")
    unsigned = release_zip(tmp_path / "unsigned", b"MZ unsigned", "not signed")
    expected = release_zip(tmp_path / "signed", b"MZ unsigned, signed", "signed by CN=Signer, not time-stamped")
    out = tmp_path / "as-signed.zip"
    assert packed_as_signed(unsigned, b"MZ unsigned, signed", [object()], out) == ""  # type: ignore[list-item]
    assert out.read_bytes() == expected.read_bytes()


@pytest.mark.parametrize("damage, reason", [
    ("readme", "its README.txt does not say \"of this release is not signed.\" once"),
    ("sums", "its SHA256SUMS does not give launcher.exe's sum once"),
    ("zipped otherwise", "its unsigned zip cannot be made again here"),
])
def test_an_unsigned_release_it_cannot_make_again_is_said_so(tmp_path: Path, damage: str, reason: str) -> None:
    unsigned = release_zip(tmp_path / "unsigned", b"MZ unsigned", "not signed")
    top = tmp_path / "unsigned/launcher-1.0.0-win32"
    if damage == "readme":
        (top / "README.txt").write_bytes(b"No signature sentence.\r\n")
    if damage == "sums":
        (top / "SHA256SUMS").write_bytes(b"")
    archive.reproducible_zip(unsigned, top, 1700000000)
    if damage == "zipped otherwise":
        with zipfile.ZipFile(unsigned, "a") as more:
            more.comment = b"made by another zip"
    out = tmp_path / "as-signed.zip"
    assert packed_as_signed(unsigned, b"MZ signed", [], out) == reason
    assert not out.exists()
