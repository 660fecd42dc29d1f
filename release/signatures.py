"""What the release says of a launcher.exe's signature, read from the file itself, and whether a
file is this build: signed or not, or another file."""

from __future__ import annotations

import hashlib
from pathlib import Path
from typing import Mapping

from release import authenticode, pe
from release.certificates import openssl_time, readable_subject
from release.run import Run


def read(run: Run, exe: Path, what: str) -> list[authenticode.Signature]:
    """Every signature of the file; one that cannot be read fails the run, naming the file."""
    try:
        return authenticode.signatures(exe.read_bytes())
    except (pe.PEError, authenticode.SignatureError) as error:
        run.fail(f"{what} {exe} cannot be read as a signed program: {error}")


def described(signature: authenticode.Signature) -> str:
    """signed by <subject>, time-stamped at <time> (or, not time-stamped)."""
    signer = readable_subject(signature.signer) if signature.signer else "a signer whose certificate it does not hold"
    stamp = f"time-stamped at {openssl_time(signature.time_stamp.time)}" if signature.time_stamp else "not time-stamped"
    return f"signed by {signer}, {stamp}"


def signature_line(signatures: list[authenticode.Signature], every: bool = False) -> str:
    """What README.txt says of the exe's signature ("not signed" without one); every signer of a
    nested signature too, where asked."""
    if not signatures:
        return "not signed"
    if not every or len(signatures) == 1:
        return described(signatures[0])
    return "; ".join(f"{described(each)} (signature {index} of {len(signatures)})" for index, each in enumerate(signatures, 1))


def without_signature(run: Run, signed: Path, copy: Path, environment: Mapping[str, str]) -> bool:
    """The file with its signature removed, as the copy (osslsigncode writes no file that is there already)."""
    copy.unlink(missing_ok=True)
    return run.run_step(["osslsigncode", "remove-signature", "-in", str(signed), "-out", str(copy)], environment) == 0


def build_difference(file: bytes, build: bytes) -> str:
    """Nothing where the two are the same bytes but for the PE checksum, else how they differ:
    both sizes and the first offset that differs."""
    first = pe.first_difference(file, build)
    if first is None:
        return ""
    return f"without its signature it is {len(file)} bytes, this build {len(build)}, and they first differ at offset {first}"


def which_build(run: Run, exe: Path, build: Path, environment: Mapping[str, str]) -> str:
    """this build, unsigned; this build, signed by <subject>; or another file (SHA-256 <sum>)."""
    data, built = exe.read_bytes(), build.read_bytes()
    if data == built:
        return "this build, unsigned"
    assert run.work
    try:
        found = authenticode.signatures(data)
    except (pe.PEError, authenticode.SignatureError):
        found = []
    stripped = run.work / "signature-removed.exe"
    if (found and found[0].signer and without_signature(run, exe, stripped, environment)
            and not build_difference(stripped.read_bytes(), built)):
        return f"this build, signed by {readable_subject(found[0].signer)}"
    return f"another file (SHA-256 {hashlib.sha256(data).hexdigest()})"
