"""The files of a password or a PIN: checked, and read as osslsigncode reads them. Their content
is never on a command line and never printed."""

from __future__ import annotations

from pathlib import Path

from release.failures import SigningFailed


class SecretError(Exception):
    """What is wrong with the file, in the words the run fails with."""


def check_secret_file(path: Path, holds: str, setting: str) -> None:
    if not path.exists():
        raise SecretError(f"the {holds} file {path} ({setting}) is not there")
    if not path.is_file():
        raise SecretError(f"the {holds} file {path} ({setting}) is no file")
    try:
        path.open("rb").close()
    except OSError:
        raise SecretError(f"the {holds} file {path} ({setting}) cannot be read") from None


def read_secret(path: Path, holds: str, setting: str, may_be_empty: bool = True) -> bytes:
    """The whole file less the line ends (CR or LF) at its end, as osslsigncode takes it; a file
    of several lines is refused (openssl would read its first line, osslsigncode all of it)."""
    check_secret_file(path, holds, setting)
    content = path.read_bytes().rstrip(b"\r\n")
    if b"\r" in content or b"\n" in content:
        raise SecretError(f"the {holds} file {path} ({setting}) holds more than one line: the {holds} is its first and only line")
    if not content and not may_be_empty:
        raise SecretError(f"the {holds} file {path} ({setting}) is empty: put the {holds} in it, on one line")
    return content


def checked_secret(path: Path, holds: str, setting: str, may_be_empty: bool = True) -> bytes:
    """read_secret, its refusal the failure of the way of signing."""
    try:
        return read_secret(path, holds, setting, may_be_empty)
    except SecretError as error:
        raise SigningFailed(str(error)) from None
