"""Whether a file is this build, signed or not, or another file: the file without its
signature, compared with the build."""

from __future__ import annotations

import hashlib
from pathlib import Path
from typing import Mapping

from release import authenticode, pe
from release.certificates import readable_subject
from release.work import Work


def without_signature(work: Work, signed: Path, copy: Path, environment: Mapping[str, str]) -> bool:
    """The file with its signature removed, as the copy (osslsigncode writes no file that is there
    already): whether osslsigncode made it, a file that holds no signature."""
    copy.unlink(missing_ok=True)
    if work.run_step(["osslsigncode", "remove-signature", "-in", str(signed), "-out", str(copy)], environment) != 0:
        return False
    try:
        return not authenticode.signatures(copy.read_bytes())
    except (OSError, pe.PEError, authenticode.SignatureError):
        return False


def signed_part(exe: Path, copy: Path) -> int:
    """How many bytes follow the signed file's certificate table, which no signature covers;
    where any do, the file without them is written to the copy."""
    data = exe.read_bytes()
    after = pe.after_certificate_table(data, pe.layout(data))
    if after:
        copy.write_bytes(data[:-after])
    return after


def build_difference(file: bytes, build: bytes) -> str:
    """Nothing where the two are the same bytes but for the PE checksum, else how they differ:
    both sizes and the first offset that differs."""
    first = pe.first_difference(file, build)
    if first is None:
        return ""
    return f"without its signature it is {len(file)} bytes, this build {len(build)}, and they first differ at offset {first}"


def which_build(work: Work, exe: Path, build: Path, environment: Mapping[str, str]) -> str:
    """this build, unsigned; this build, signed by <subject>; or another file (SHA-256 <sum>)."""
    data, built = exe.read_bytes(), build.read_bytes()
    if data == built:
        return "this build, unsigned"
    try:
        found = authenticode.signatures(data)
    except (pe.PEError, authenticode.SignatureError):
        found = []
    stripped = work.files.signature_removed
    if (found and found[0].signer and without_signature(work, exe, stripped, environment)
            and not build_difference(stripped.read_bytes(), built)):
        return f"this build, signed by {readable_subject(found[0].signer)}"
    return f"another file (SHA-256 {hashlib.sha256(data).hexdigest()})"
