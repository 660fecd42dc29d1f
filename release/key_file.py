"""Signing with a key file (PKCS#12): checked before osslsigncode runs, each failure in its own
words with openssl's under it. openssl opens the file as osslsigncode's OpenSSL will (the
packager's OPENSSL_CONF, a FIPS-only one too); its output is read as PEM data, not as words."""

from __future__ import annotations

from pathlib import Path
from typing import Mapping, NoReturn

from asn1crypto import pkcs12
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa

from release import certificates
from release.failures import SigningFailed, tool_lines
from release.work import Captured, Work
from release.secret_files import checked_secret


def is_pkcs12(data: bytes) -> bool:
    """Whether the file is a DER-encoded PFX: version 3, its content PKCS#7 data."""
    try:
        pfx = pkcs12.Pfx.load(data, strict=True)
        return bool(pfx["version"].native == "v3" and pfx["auth_safe"]["content_type"].native == "data")
    except (ValueError, TypeError, KeyError):
        return False


def openssl_failed(errors: bytes, cause: str) -> NoReturn:
    """A failure found in the key file, under openssl's own words."""
    raise SigningFailed(cause, tool_lines("openssl", errors, first=4))


def check_key_file(work: Work, key: Path, password_file: Path,
                   environment: Mapping[str, str]) -> tuple[list[x509.Certificate], list[str]]:
    """That the key file is PKCS#12, the password opens it, and it holds a private key and its
    code-signing certificate valid now: that certificate and the others (its chain), and
    osslsigncode's options for the key."""
    if not key.exists():
        raise SigningFailed(f"the key file {key} (LAUNCHER_SIGN_PKCS12) is not there")
    try:
        data = key.read_bytes()
    except OSError:
        data = None
    if data is None or not key.is_file():
        raise SigningFailed(f"the key file {key} (LAUNCHER_SIGN_PKCS12) is no readable file")
    password = checked_secret(password_file, "password", "LAUNCHER_SIGN_PASSWORD_FILE")
    if not is_pkcs12(data):
        if b"-----BEGIN" in data:
            raise SigningFailed(f"the key file {key} (LAUNCHER_SIGN_PKCS12) is a PEM file, not PKCS#12: make one "
                                "with openssl pkcs12 -export -inkey <key> -in <certificate>")
        raise SigningFailed(f"the key file {key} (LAUNCHER_SIGN_PKCS12) is not a PKCS#12 file")

    def opened(*options: str, legacy: bool) -> Captured:
        command = ["openssl", "pkcs12", *(["-legacy"] if legacy else []), "-in", str(key), "-passin", "stdin", *options]
        return work.capture(command, environment, stdin=password + b"\n")

    # Key files made with older tools are encrypted with algorithms that OpenSSL 3 keeps in its
    # legacy provider.
    legacy = False
    status, _, errors = opened("-noout", legacy=False)
    if status != 0:
        legacy = True
        status, _, more = opened("-noout", legacy=True)
        if status != 0:
            openssl_failed(errors + more, f"the password in {password_file} does not open {key}")
    status, keys, errors = opened("-nocerts", "-nodes", legacy=legacy)
    blocks = [block for label in ("PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY") for block in certificates.pem_blocks(keys, label)]
    if status != 0 or not blocks:
        openssl_failed(errors, f"{key} holds no private key")
    try:
        private_key = serialization.load_pem_private_key(blocks[0], None)
    except (ValueError, TypeError):
        raise SigningFailed(f"the private key in {key} cannot be read") from None
    # Authenticode signs with RSA or EC keys: any other is refused before osslsigncode tries it.
    if not isinstance(private_key, (rsa.RSAPrivateKey, ec.EllipticCurvePrivateKey)):
        raise SigningFailed(f"the private key in {key} cannot be read as a signing key: it is neither an RSA nor an EC key")
    public_key = certificates.key_der(private_key.public_key())
    del keys, blocks, private_key
    status, held, errors = opened("-nokeys", legacy=legacy)
    found = certificates.pem_certificates(held) if status == 0 else []
    if not found:
        openssl_failed(errors, f"{key} holds no certificate of its own")
    # The key's own certificate is the one of its public key, wherever it stands in the file.
    chain = certificates.of_key(found, public_key)
    if not chain:
        raise SigningFailed(f"none of the {len(found)} certificates in {key} is the private key's: each has another public key")
    try:
        certificates.check_code_signing(chain[0], f"in {key}")
    except certificates.CertificateError as error:
        raise SigningFailed(str(error)) from None
    return chain, ["-pkcs12", str(key), "-readpass", str(password_file)]
