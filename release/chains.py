"""Whether a certificate's chain reaches a root: against a CA file or the system's roots, by
`openssl verify`, whose exit status is the answer (its words are shown, never read)."""

from __future__ import annotations

import os
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path
from typing import Mapping

from cryptography import x509

from release import certificates
from release.run import Run

SYSTEM_ROOTS = Path("/etc/ssl/certs/ca-certificates.crt")


@dataclass
class Verdict:
    verified: bool
    reason: str  # openssl's own line where it did not verify
    root: str  # the root's subject, /CN=... where it did


def roots(ca_file: Path | None, environment: Mapping[str, str]) -> list[x509.Certificate]:
    path = ca_file or Path(environment.get("SSL_CERT_FILE") or SYSTEM_ROOTS)
    try:
        return certificates.pem_certificates(path.read_bytes())
    except (OSError, ValueError):
        return []


def top_of(leaf: x509.Certificate, others: list[x509.Certificate]) -> x509.Certificate:
    """The last certificate of the chain from the leaf, by the issuers' names."""
    current, seen = leaf, 0
    while current.issuer != current.subject and seen < 20:
        issuer = next((other for other in others if other.subject == current.issuer), None)
        if issuer is None:
            break
        current, seen = issuer, seen + 1
    return current


def verify(run: Run, leaf: x509.Certificate, intermediates: list[x509.Certificate], ca_file: Path | None,
           environment: Mapping[str, str], at: datetime | None = None, purpose: str = "any") -> Verdict:
    assert run.work
    folder = Path(os.path.realpath(run.work))
    (folder / "leaf.pem").write_bytes(certificates.pem(leaf))
    (folder / "intermediates.pem").write_bytes(b"".join(certificates.pem(each) for each in intermediates))
    command = ["openssl", "verify", "-purpose", purpose]
    if ca_file:
        command += ["-CAfile", str(ca_file)]
    if intermediates:
        command += ["-untrusted", str(folder / "intermediates.pem")]
    if at:
        command += ["-attime", str(int(at.timestamp()))]
    status, output, errors = run.capture([*command, str(folder / "leaf.pem")], environment)
    if status == 0:
        top = top_of(leaf, intermediates + roots(ca_file, environment))
        return Verdict(True, "", certificates.oneline_subject(top.subject))
    lines = [line.strip() for line in (errors + output).decode("utf-8", "replace").splitlines() if line.strip()]
    reason = next((line for line in lines if line.startswith("error ")), lines[-1] if lines else f"openssl verify ended with {status}")
    return Verdict(False, reason, "")
