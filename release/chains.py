"""The roots a signature is judged against (LAUNCHER_SIGN_CA_FILE, read once, or the system's)
and the chains to them: built as Windows builds them, and checked by `openssl verify` against
exactly those roots (its exit status is the answer, its words only shown): python3-cryptography
in Debian 12 has no path validation."""

from __future__ import annotations

import os
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path
from typing import Callable, Mapping, Sequence

from cryptography import x509

from release import certificates
from release.certificates import readable_subject, usage_names, usages
from release.failures import Failure
from release.work import Captured
from release.work_folder import WorkFolder

SYSTEM_ROOTS = Path("/etc/ssl/certs/ca-certificates.crt")
Capture = Callable[[Sequence[str]], Captured]
ANY_USAGE = x509.ObjectIdentifier("2.5.29.37.0")  # anyExtendedKeyUsage


class TrustError(Failure):
    """Roots that cannot be used."""


@dataclass(frozen=True)
class Roots:
    file: Path | None  # None where the system has no roots file
    named: str  # how the messages name them
    certificates: tuple[x509.Certificate, ...]
    from_setting: bool = False  # read from LAUNCHER_SIGN_CA_FILE, not the system's


def read_once(path: Path) -> bytes:
    """The bytes of a file that may be readable once only (a FIFO, a shell's <(...)): opened
    without waiting for a writer, so that a FIFO that has none reads as empty, never hangs."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        os.set_blocking(fd, True)  # a writer there: all it writes
        with os.fdopen(fd, "rb", closefd=False) as file:
            return file.read()
    finally:
        os.close(fd)


def roots_of(ca_file: Path | None, environment: Mapping[str, str], files: WorkFolder) -> Roots:
    """LAUNCHER_SIGN_CA_FILE where it is set, read once into the folder (every judgement, and a
    rebuild, then reads that copy), else the system's (OpenSSL's SSL_CERT_FILE, or Debian's
    bundle); a CA file that is not there or holds no certificate is refused."""
    if ca_file:
        setting = f"{ca_file} (LAUNCHER_SIGN_CA_FILE)"
        try:
            data = read_once(ca_file)
        except FileNotFoundError:
            raise TrustError(f"the roots file {setting} is not there") from None
        except OSError as error:
            raise TrustError(f"the roots file {setting} cannot be read: {error.strerror}") from None
        try:
            found = certificates.pem_certificates(data)
        except ValueError:
            raise TrustError(f"the roots file {setting} holds a PEM certificate that cannot be read") from None
        if not found:
            raise TrustError(f"the roots file {setting} holds no PEM certificate")
        copy = Path(os.path.realpath(files.roots))
        copy.write_bytes(data)
        return Roots(copy, setting, tuple(found), from_setting=True)
    system = Path(environment.get("SSL_CERT_FILE") or SYSTEM_ROOTS)
    try:
        return Roots(system, "the system's CA certificates", tuple(certificates.pem_certificates(system.read_bytes())))
    except (OSError, ValueError):
        return Roots(None, "the system's CA certificates (none here)", ())


class Chains:
    """The chain of a certificate as Windows builds it (from the leaf, through the certificates
    the signature carries, to one of the roots given), and whether it holds at a moment, by
    `openssl verify`. A self-signed certificate that the signature carries is no step of it: a
    root counts only where the roots hold it (a new root's copy carried beside the
    cross-certificate that makes it an old root's subject must not end the path)."""

    def __init__(self, capture: Capture, files: WorkFolder, roots: Roots) -> None:
        self.capture, self.roots = capture, roots
        # openssl verify's input, by the real paths of the work folder's files.
        self.leaf_file, self.chain_file = Path(os.path.realpath(files.leaf)), Path(os.path.realpath(files.intermediates))

    def reason(self, leaf: x509.Certificate, intermediates: Sequence[x509.Certificate], at: datetime,
               purpose: str = "any") -> str:
        """"" where the chain reaches a root at that moment; else openssl's reason."""
        if self.roots.file is None:
            return "there are no roots to reach"
        work = [each for each in intermediates if not self_signed(each)]
        self.leaf_file.write_bytes(certificates.pem(leaf))
        self.chain_file.write_bytes(b"".join(certificates.pem(each) for each in work))
        command = ["openssl", "verify", "-purpose", purpose, "-CAfile", str(self.roots.file), "-no-CApath", "-no-CAstore",
                   "-attime", str(int(at.timestamp()))]
        if work:
            command += ["-untrusted", str(self.chain_file)]
        status, output, errors = self.capture([*command, str(self.leaf_file)])
        if status == 0:
            return ""
        lines = [line.strip() for line in (errors + output).decode("utf-8", "replace").splitlines() if line.strip()]
        return next((line for line in lines if line.startswith("error ")), lines[-1] if lines else f"openssl verify ended with {status}")

    def path(self, leaf: x509.Certificate, intermediates: Sequence[x509.Certificate]) -> list[x509.Certificate]:
        """The leaf and its issuers up to a root given, or as far as one is found: each issuer by
        its name and, where the certificate names it, its key identifier; a root before any other."""
        candidates = [*self.roots.certificates, *(each for each in intermediates if not self_signed(each))]
        path = [leaf]
        while len(path) < 20 and path[-1] not in self.roots.certificates and not self_signed(path[-1]):
            issuer = next((each for each in candidates if issued_by(path[-1], each) and each not in path), None)
            if issuer is None:
                break
            path.append(issuer)
        return path

    def root(self, leaf: x509.Certificate, intermediates: Sequence[x509.Certificate]) -> str:
        """The subject of the chain's last certificate, as /CN=..."""
        return certificates.oneline_subject(self.path(leaf, intermediates)[-1].subject)

    def usage_limit(self, leaf: x509.Certificate, intermediates: Sequence[x509.Certificate],
                    usage: x509.ObjectIdentifier) -> str:
        """Why an issuer of the chain does not let its subjects have the usage ("" where none
        stops it): Windows takes an issuer's extended key usage as a limit on the chain below it."""
        for issuer in self.path(leaf, intermediates)[1:]:
            found, _ = usages(issuer)
            if found is not None and usage not in found and ANY_USAGE not in found:
                return (f"its issuer {readable_subject(issuer)} is not for {usage_names([usage])} (its extended key usage: "
                        f"{usage_names(found)}), and an issuer's usage limits the chain below it")
        return ""


def self_signed(certificate: x509.Certificate) -> bool:
    return certificate.issuer == certificate.subject


def key_identifiers(certificate: x509.Certificate) -> tuple[bytes | None, bytes | None]:
    """Its own key identifier, and the one it names its issuer's by (None where it gives none)."""
    own = named = None
    for extension in certificate.extensions:
        if isinstance(extension.value, x509.SubjectKeyIdentifier):
            own = extension.value.digest
        elif isinstance(extension.value, x509.AuthorityKeyIdentifier):
            named = extension.value.key_identifier
    return own, named


def issued_by(certificate: x509.Certificate, issuer: x509.Certificate) -> bool:
    """Whether the issuer's name, and its key identifier where both give one, are those the
    certificate names as its issuer's."""
    if certificate.issuer != issuer.subject:
        return False
    _, named = key_identifiers(certificate)
    own, _ = key_identifiers(issuer)
    return named is None or own is None or named == own
