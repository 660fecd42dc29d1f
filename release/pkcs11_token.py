"""Signing with a key on a token or an HSM (PKCS#11): every setting checked in its own words
before osslsigncode runs, the token itself by token_check.py in a step of its own."""

from __future__ import annotations

import base64
import json
import sys
from pathlib import Path
from typing import Mapping

from cryptography import x509

from release import certificates, pkcs11_uri
from release.failures import SigningFailed, tool_lines
from release.secret_files import checked_secret
from release.work import Work

ENTRY = Path(__file__).resolve().parent / "main.py"


def check_uri(uri: str) -> None:
    if not uri.startswith("pkcs11:"):
        raise SigningFailed(f"LAUNCHER_SIGN_KEY must be a PKCS#11 URI of the private key (pkcs11:token=...;object=...), not \"{uri}\"")
    try:
        parsed = pkcs11_uri.parse(uri)
    except pkcs11_uri.UriError as error:
        raise SigningFailed(f"LAUNCHER_SIGN_KEY ({uri}) is no PKCS#11 URI this can take: {error}") from None
    if pkcs11_uri.carries_pin(parsed):
        raise SigningFailed("LAUNCHER_SIGN_KEY carries a PIN (pin-value or pin-source), and a URI ends up on command "
                            "lines and in logs: put the PIN in the file LAUNCHER_SIGN_PIN_FILE names, and leave it out of the URI")
    module = pkcs11_uri.names_module(parsed)
    if module:
        raise SigningFailed(f"LAUNCHER_SIGN_KEY ({uri}) names a module ({' and '.join(module)}): the module is the one "
                            "LAUNCHER_SIGN_PKCS11_MODULE names, so leave it out of the URI")
    object_type = parsed.text("type")
    if object_type not in (None, "private"):
        raise SigningFailed(f"LAUNCHER_SIGN_KEY ({uri}) names an object of type={object_type}: it must name the private "
                            "key (type=private)")


def check_token(work: Work, module: Path, uri: str, certificates_file: Path | None, pin_file: Path,
                environment: Mapping[str, str]) -> tuple[list[x509.Certificate], list[str]]:
    """That the module loads, one token and one private key match the URI, the PIN opens the
    token (one login), and the certificate (the file's of the key's public key, whatever its
    place, or the token's of the key's id) is that key's, for code signing and valid now: the
    certificate and its chain, and osslsigncode's options for the key."""
    if not module.exists():
        raise SigningFailed(f"the PKCS#11 module {module} (LAUNCHER_SIGN_PKCS11_MODULE) is not there")
    if not module.is_file() or not readable(module):
        raise SigningFailed(f"the PKCS#11 module {module} (LAUNCHER_SIGN_PKCS11_MODULE) is no readable file")
    check_uri(uri)
    checked_secret(pin_file, "PIN", "LAUNCHER_SIGN_PIN_FILE", may_be_empty=False)
    chain: list[x509.Certificate] = []
    if certificates_file:
        if not certificates_file.is_file() or not readable(certificates_file):
            raise SigningFailed(f"the certificates file {certificates_file} (LAUNCHER_SIGN_CERTS) is not there or cannot be read")
        chain = certificates.pem_certificates(certificates_file.read_bytes())
        if not chain:
            raise SigningFailed(f"the certificates file {certificates_file} (LAUNCHER_SIGN_CERTS) holds no PEM certificate")

    result = work.files.token_check
    status, output, errors = work.capture([sys.executable, "-I", "-B", "-X", "utf8", str(ENTRY), "token-check", str(module), uri,
                                           str(pin_file), "" if chain else "certificate", str(result)], environment)
    try:
        found = json.loads(result.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        found = {}
    if status != 0 or not isinstance(found, dict) or not found:
        raise SigningFailed(f"the private key {uri} (LAUNCHER_SIGN_KEY) cannot be read from {module}",
                            tool_lines("pkcs11", output + errors, last=4))
    if "failure" in found:
        raise SigningFailed(found["failure"], tool_lines("pkcs11", output + errors, first=4))

    chain, source = key_certificates(found, chain, certificates_file)
    try:
        certificates.check_code_signing(chain[0], source)
    except certificates.CertificateError as error:
        raise SigningFailed(str(error)) from None
    # osslsigncode signs with the file's first certificate: the key's own, as key_certificates orders them.
    signing_certificates = work.files.signing_certificates
    signing_certificates.write_bytes(b"".join(certificates.pem(each) for each in chain))
    options = ["-pkcs11module", str(module), "-key", uri, "-certs", str(signing_certificates), "-readpass", str(pin_file)]
    return chain, options


def key_certificates(found: dict[str, str], chain: list[x509.Certificate],
                     certificates_file: Path | None) -> tuple[list[x509.Certificate], str]:
    """The key's own certificate first, then its chain: of the certificates file (wherever the
    key's own stands in it), or the token's certificate of the key's id; and how the messages
    name where it came from."""
    public_key = base64.b64decode(found["public_key"])
    if chain:
        source = f"in {certificates_file} (LAUNCHER_SIGN_CERTS)"
    else:
        selector = ("id", found["key_id"]) if found["key_id"] else ("label", found["key_label"])
        source = f"on the token ({selector[0]} {selector[1]})"
        if "certificate" not in found:
            raise SigningFailed(f"the token holds no certificate of the key's {selector[0]} ({selector[1]}): name "
                                "the certificate and its chain in a PEM file with LAUNCHER_SIGN_CERTS")
        chain = [x509.load_der_x509_certificate(base64.b64decode(found["certificate"]))]
    ordered = certificates.of_key(chain, public_key)
    if not ordered:
        raise SigningFailed(f"the certificate {source} is not the private key's: its public key is another")
    return ordered, source


def readable(path: Path) -> bool:
    try:
        path.open("rb").close()
        return True
    except OSError:
        return False
