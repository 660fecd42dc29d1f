"""Signing launcher.exe with osslsigncode (a key file or a token, checked before), and taking a
file signed elsewhere once proven to be this build with one valid signature. Either way the
signed file is judged once (trust.py), and the release acts on that judgement and says it."""

from __future__ import annotations

from pathlib import Path
from typing import Mapping, NamedTuple, NoReturn

from cryptography import x509

from release import authenticode, pe, trust
from release.certificates import readable_subject
from release.chains import Chains, roots_of
from release.failures import Failure, SigningFailed, tool_lines
from release.same_build import build_difference, without_signature
from release.work import Work


class SignedFileRefused(SigningFailed):
    """The file signed elsewhere is not this build, signed once and valid: said as every failure
    of the signing step is ("signing failed: ...")."""


class Signed(NamedTuple):
    """The signed file's judgement, and what Windows may think of it (warnings)."""
    judgement: trust.Judgement
    warnings: list[str]


def chains_for(work: Work, ca_file: Path | None, environment: Mapping[str, str]) -> Chains:
    """The chains of the roots every way of signing and verification judge against (a roots
    file that cannot serve: TrustError)."""
    roots = roots_of(ca_file, environment, work.files)
    return Chains(lambda command: work.capture(command, environment), work.files, roots)


def judged(exe: Path, what: str, chains: Chains, refused: type[Failure]) -> list[trust.Judgement]:
    """The judgement of each signature of the file; one that cannot be read is refused."""
    try:
        return trust.judge_file(exe.read_bytes(), chains)
    except OSError as error:
        raise refused(f"{what} {exe} cannot be read: {error.strerror}") from None
    except (pe.PEError, authenticode.SignatureError) as error:
        raise refused(f"{what} {exe} cannot be read as a signed program: {error}") from None


def sign(work: Work, unsigned: Path, signed: Path, credentials: list[str], signer: x509.Certificate, signing_with: str,
         values: Mapping[str, str], timestamp_url: str, seconds: int, chains: Chains,
         environment: Mapping[str, str]) -> Signed:
    """Signs with the key checked before, the product name and URL as the signature's description,
    and a time stamp where an authority is set: asked once, for at most the seconds given. The
    signed file's judgement: a stamp that does not hold is dropped (signed again without one);
    a signature that is not valid, or not by the certificate checked, fails the run."""
    log, unstamped = work.files.sign_log, work.files.unstamped
    command = ["osslsigncode", "sign", *credentials, "-h", "sha256", "-n", values["LAUNCHER_PRODUCT_NAME"]]
    if values.get("LAUNCHER_URL"):
        command += ["-i", values["LAUNCHER_URL"]]

    def failed(cause: str) -> NoReturn:
        raise SigningFailed(cause, tool_lines("osslsigncode", log.read_bytes() if log.exists() else b"", first=8))

    def signed_with(*stamp: str) -> trust.Judgement:
        signed.unlink(missing_ok=True)
        status = work.run_step([*command, *stamp, "-in", str(unsigned), "-out", str(signed)], environment, log,
                               seconds=seconds if stamp else None)
        if status is None:
            failed(f"the time-stamp authority {timestamp_url} did not answer within {seconds} s (LAUNCHER_SIGN_TIMESTAMP_SECONDS)")
        if status != 0 and stamp:
            # The same signing without the time stamp (which asks no authority) tells whether the
            # authority was the cause.
            if work.run_step([*command, "-in", str(unsigned), "-out", str(unstamped)], environment) == 0:
                failed(f"the time-stamp authority {timestamp_url} could not be reached or gave no time stamp")
        if status != 0:
            failed(f"osslsigncode could not sign launcher.exe with {signing_with}")
        if not signed.is_file():
            failed(f"osslsigncode ended as if it had signed, but wrote no {signed.name}")
        found = judged(signed, "the signed", chains, SigningFailed)
        if len(found) != 1:
            failed(f"osslsigncode ended as if it had signed, but {signed.name} holds {len(found)} signatures, not one")
        if found[0].signer != signer:
            failed(f"osslsigncode signed with another certificate ({found[0].signer_name}) than the one checked, which is "
                   f"the private key's ({readable_subject(signer)})")
        return found[0]

    if not timestamp_url:
        judgement = signed_with()
        without_stamp = ("launcher.exe is not time-stamped (LAUNCHER_SIGN_TIMESTAMP_URL is not set): its signature stops "
                         "being valid when the certificate expires")
    else:
        judgement = signed_with("-ts", timestamp_url)
        if judgement.stamp is None:
            failed(f"the time-stamp authority {timestamp_url} gave no time stamp")
        without_stamp = (f"the time stamp that {timestamp_url} gave does not hold ({judgement.stamp.fault}): launcher.exe "
                         "is signed without one, and its signature stops being valid when the certificate expires")
        if judgement.stamp.fault:
            judgement = signed_with()
    if not judgement.valid:
        failed(judgement.refused("launcher.exe"))
    return Signed(judgement, judgement.warnings("launcher.exe", without_stamp))


def check_signed_elsewhere(work: Work, signed: Path, built: Path, chains: Chains,
                           environment: Mapping[str, str]) -> Signed:
    """That the file is this build, signed: with its signature removed, the same bytes but for
    the PE checksum; one signature, valid as the judgement has it."""
    setting = f"{signed} (LAUNCHER_SIGNED_EXE)"
    if not signed.is_file():
        raise SignedFileRefused(f"the signed file {setting} is not there or cannot be read")
    try:
        signed.open("rb").close()
    except OSError:
        raise SignedFileRefused(f"the signed file {setting} is not there or cannot be read")
    found = judged(signed, "the signed file", chains, SignedFileRefused)
    if not found:
        raise SignedFileRefused(f"the file {setting} is not signed: it holds no Authenticode signature")
    if len(found) != 1:
        raise SignedFileRefused(f"the file {setting} holds {len(found)} signatures, not one: sign this build once")
    judgement = found[0]
    if not judgement.holds:
        raise SignedFileRefused(judgement.refused(setting))
    stripped = work.files.signature_removed
    if not without_signature(work, signed, stripped, environment):
        raise SignedFileRefused(f"the signature of {setting} cannot be removed to compare the file with this build")
    difference = build_difference(stripped.read_bytes(), built.read_bytes())
    if difference:
        raise SignedFileRefused(f"the file {setting} is not this checkout's build: {difference}; the level and URL arguments must be "
                                "the ones it was built with")
    warnings = judgement.warnings(str(signed))
    if not judgement.valid:
        # Said above the refusal too: a stamp that counts for nothing is why a certificate is judged now.
        raise SigningFailed(judgement.refused(setting), [f"warning: {line}" for line in warnings])
    return Signed(judgement, warnings)
