"""The release's zip, byte for byte: every comparison elsewhere is between zips of the same code,
so a change of the entries' modes, times, order or compression would pass them all. Pinned for
Debian 12's zlib (1.2.13), which BUILDINFO names: another zlib may deflate otherwise."""

import hashlib
import zipfile
from pathlib import Path

from release import archive

PINNED = "1cc25c9280dfa0af58be87dd7f8c8768b54127806f4bb6dc4edbae1896c44c82"


def test_the_same_files_give_these_bytes(tmp_path: Path) -> None:
    top = tmp_path / "launcher-1.0.0-win32"
    (top / "sub").mkdir(parents=True)
    # Text of many near repeats, which each compression level deflates otherwise.
    (top / "README.txt").write_bytes("".join(f"line {i * i % 9973} of {i % 7}\r\n" for i in range(20000)).encode())
    (top / "launcher.exe").write_bytes(bytes(range(256)) * 8)
    (top / "sub" / "x").write_bytes(b"")
    (top / "launcher.exe").chmod(0o755)  # the file's own mode is not the entry's
    zip_path = tmp_path / "release.zip"
    archive.reproducible_zip(zip_path, top, 1700000001)
    with zipfile.ZipFile(zip_path) as made:
        assert [(entry.filename, entry.date_time, entry.external_attr >> 16, entry.compress_type) for entry in made.infolist()] == [
            ("launcher-1.0.0-win32/README.txt", (2023, 11, 14, 22, 13, 20), 0o100644, zipfile.ZIP_DEFLATED),
            ("launcher-1.0.0-win32/launcher.exe", (2023, 11, 14, 22, 13, 20), 0o100644, zipfile.ZIP_DEFLATED),
            ("launcher-1.0.0-win32/sub/x", (2023, 11, 14, 22, 13, 20), 0o100644, zipfile.ZIP_DEFLATED)]
    assert hashlib.sha256(zip_path.read_bytes()).hexdigest() == PINNED
