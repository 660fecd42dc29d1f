"""Signing launcher.exe with osslsigncode (a key file or a token, checked before), and taking a
file signed elsewhere once proven to be this build with one good signature. A time stamp counts
only where its own chain verifies, as Windows has it; a chain that reaches no root is said."""

from __future__ import annotations

from dataclasses import dataclass
from datetime import datetime
from pathlib import Path
from typing import Mapping

from cryptography import x509

from release import authenticode, chains
from release.certificates import CertificateError, check_code_signing, openssl_time, readable_subject
from release.run import Run
from release.signatures import build_difference, read, without_signature


@dataclass
class Signed:
    signer: str
    time_stamp: str  # the time the authority stamped, "" without one
    chain: str  # what the chain's verification gave, for a file signed elsewhere


def warn_unverified_chain(run: Run, leaf: x509.Certificate, others: list[x509.Certificate], ca_file: Path | None,
                          environment: Mapping[str, str]) -> chains.Verdict:
    verdict = chains.verify(run, leaf, others, ca_file, environment)
    if not verdict.verified:
        against = f"{ca_file} (LAUNCHER_SIGN_CA_FILE)" if ca_file else "the system's CA certificates"
        run.complain(f"warning: the signing certificate's chain does not reach a root of {against} ({verdict.reason}): "
                     "Windows trusts the signature only where it knows the root")
    return verdict


def trusted_time_stamp(run: Run, signature: authenticode.Signature, ca_file: Path | None,
                       environment: Mapping[str, str], exe: Path) -> datetime | None:
    """The time of the signature's time stamp where it counts: its signature holds and its own
    chain verifies, at the time it stamped. Else None, and a warning line says why."""
    stamp = signature.time_stamp
    if stamp is None:
        return None
    if not stamp.holds or stamp.signer is None:
        run.complain(f"warning: the time stamp of {exe} does not hold: it counts for nothing, and the certificate is judged as of now")
        return None
    others = [each for each in stamp.certificates if each != stamp.signer]
    verdict = chains.verify(run, stamp.signer, others, ca_file, environment, at=stamp.time)
    if not verdict.verified:
        run.complain(f"warning: the time stamp of {exe} is by an authority whose chain does not verify here "
                     f"({verdict.reason}): it counts for nothing, and the certificate is judged as of now")
        return None
    return stamp.time


def sign(run: Run, unsigned: Path, signed: Path, credentials: list[str], signing_with: str, values: Mapping[str, str],
         timestamp_url: str, seconds: int, environment: Mapping[str, str]) -> str:
    """Signs with the key checked before, the product name and URL as the signature's description,
    and a time stamp where an authority is set: asked once, for at most the seconds given. The
    time the authority stamped ("" without one)."""
    assert run.work
    log = run.work / "sign.log"
    command = ["osslsigncode", "sign", *credentials, "-h", "sha256", "-n", values["LAUNCHER_PRODUCT_NAME"]]
    if values.get("LAUNCHER_URL"):
        command += ["-i", values["LAUNCHER_URL"]]

    def failed(cause: str) -> None:
        lines = log.read_bytes().decode("utf-8", "replace").splitlines() if log.exists() else []
        for line in lines[:8]:
            run.complain(f"  osslsigncode: {line}")
        run.fail(f"signing failed: {cause}")

    if not timestamp_url:
        if run.run_step([*command, "-in", str(unsigned), "-out", str(signed)], environment, log) != 0:
            failed(f"osslsigncode could not sign launcher.exe with {signing_with}")
        run.complain("warning: launcher.exe is not time-stamped (LAUNCHER_SIGN_TIMESTAMP_URL is not set): its signature "
                     "stops being valid when the certificate expires")
        return ""
    status = run.run_step([*command, "-ts", timestamp_url, "-in", str(unsigned), "-out", str(signed)], environment, log,
                          seconds=seconds)
    if status is None:
        failed(f"the time-stamp authority {timestamp_url} did not answer within {seconds} s (LAUNCHER_SIGN_TIMESTAMP_SECONDS)")
    if status != 0:
        # The same signing without the time stamp (which asks no authority) tells whether the
        # authority was the cause.
        if run.run_step([*command, "-in", str(unsigned), "-out", str(run.work / "unstamped.exe")], environment) == 0:
            failed(f"the time-stamp authority {timestamp_url} could not be reached or gave no time stamp")
        failed(f"osslsigncode could not sign launcher.exe with {signing_with}")
    found = read(run, signed, "the signed")
    if not found or found[0].time_stamp is None:
        failed(f"the time-stamp authority {timestamp_url} gave no time stamp")
    stamp = found[0].time_stamp
    assert stamp
    trusted_time_stamp(run, found[0], None, environment, Path("launcher.exe"))
    return openssl_time(stamp.time)


def check_signed_elsewhere(run: Run, signed: Path, built: Path, ca_file: Path | None,
                           environment: Mapping[str, str]) -> Signed:
    """That the file is this build, signed: with its signature removed, the same bytes but for
    the PE checksum; one signature whose digest holds, by a certificate for code signing valid
    when it signed (at its time stamp, where that counts, or now)."""
    assert run.work
    setting = f"{signed} (LAUNCHER_SIGNED_EXE)"
    if not signed.is_file():
        run.fail(f"the signed file {setting} is not there or cannot be read")
    try:
        signed.open("rb").close()
    except OSError:
        run.fail(f"the signed file {setting} is not there or cannot be read")
    found = read(run, signed, "the signed file")
    if not found:
        run.fail(f"the file {setting} is not signed: it holds no Authenticode signature")
    if len(found) != 1:
        run.fail(f"the file {setting} holds {len(found)} signatures, not one: sign this build once")
    signature = found[0]
    if not signature.holds:
        run.fail(f"the signature of {setting} does not hold: the file was changed after it was signed")
    stripped = run.work / "signature-removed.exe"
    if not without_signature(run, signed, stripped, environment):
        run.fail(f"the signature of {setting} cannot be removed to compare the file with this build")
    difference = build_difference(stripped.read_bytes(), built.read_bytes())
    if difference:
        run.fail(f"the file {setting} is not this checkout's build: {difference}; the level and URL arguments must be "
                 "the ones it was built with")
    if signature.signer is None:
        run.fail(f"the signature of {setting} holds no certificate of its signer")
    source = f"that signed {setting}"
    moment = trusted_time_stamp(run, signature, ca_file, environment, signed)
    try:
        if moment:
            check_code_signing(signature.signer, source, moment, f"when it was time-stamped, at {openssl_time(moment)}")
        else:
            check_code_signing(signature.signer, source)
    except CertificateError as error:
        run.fail(f"signing failed: {error}")
    others = [each for each in signature.certificates if each != signature.signer]
    verdict = chains.verify(run, signature.signer, others, ca_file, environment, at=moment)
    against = f"{ca_file} (LAUNCHER_SIGN_CA_FILE)" if ca_file else "the system's CA certificates"
    chain = (f"its chain verified up to {verdict.root}, against {against}" if verdict.verified
             else f"its chain not verified here: {verdict.reason}")
    stamp = openssl_time(signature.time_stamp.time) if signature.time_stamp else ""
    if not stamp:
        run.complain(f"warning: the signature of {signed} has no time stamp: it stops being valid when the certificate expires")
    return Signed(readable_subject(signature.signer), stamp, chain)
