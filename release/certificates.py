"""Certificates, read with python3-cryptography: PEM files of several, the subject in readable
UTF-8, and the one rule of a code-signing certificate (its key usages, its validity now or at a
time), and which of several is a key's."""

from __future__ import annotations

import re
from datetime import datetime, timezone

from asn1crypto import core
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.types import PUBLIC_KEY_TYPES
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

PEM_BLOCK = re.compile(rb"-----BEGIN ([A-Z0-9 ]+)-----\r?\n.*?-----END \1-----", re.DOTALL)

# OpenSSL's short names of the attributes a subject has; any other is named by its OID.
SHORT_NAMES = {
    NameOID.COMMON_NAME: "CN", NameOID.ORGANIZATION_NAME: "O", NameOID.ORGANIZATIONAL_UNIT_NAME: "OU",
    NameOID.COUNTRY_NAME: "C", NameOID.STATE_OR_PROVINCE_NAME: "ST", NameOID.LOCALITY_NAME: "L",
    NameOID.STREET_ADDRESS: "street", NameOID.DOMAIN_COMPONENT: "DC", NameOID.USER_ID: "UID",
    NameOID.EMAIL_ADDRESS: "emailAddress", NameOID.SERIAL_NUMBER: "serialNumber", NameOID.TITLE: "title",
    NameOID.GIVEN_NAME: "GN", NameOID.SURNAME: "SN", NameOID.BUSINESS_CATEGORY: "businessCategory",
    NameOID.JURISDICTION_COUNTRY_NAME: "jurisdictionC", NameOID.JURISDICTION_STATE_OR_PROVINCE_NAME: "jurisdictionST",
    NameOID.JURISDICTION_LOCALITY_NAME: "jurisdictionL", NameOID.POSTAL_CODE: "postalCode",
    NameOID.X500_UNIQUE_IDENTIFIER: "x500UniqueIdentifier",
}


class CertificateError(Exception):
    """What is wrong with a certificate, in the words the run fails with."""


def pem_blocks(data: bytes, label: str) -> list[bytes]:
    """The PEM blocks of that label in the data, in order."""
    return [found.group(0) for found in PEM_BLOCK.finditer(data) if found.group(1).decode() == label]


def pem_certificates(data: bytes) -> list[x509.Certificate]:
    """The certificates of a PEM file, in order; none of a file that is not PEM."""
    return [x509.load_pem_x509_certificate(block) for block in pem_blocks(data, "CERTIFICATE")]


def pem(certificate: x509.Certificate) -> bytes:
    return certificate.public_bytes(serialization.Encoding.PEM)


def attribute_name(dotted: str) -> str:
    return SHORT_NAMES.get(x509.ObjectIdentifier(dotted), dotted)


class AnyAttribute(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any)]


class AnyRdn(core.SetOf):  # type: ignore[misc]
    _child_spec = AnyAttribute


class AnyName(core.SequenceOf):  # type: ignore[misc]
    _child_spec = AnyRdn


# The string types a name's value may have (universal tags), and how their bytes read.
STRING_TAGS = {12: "utf-8", 19: "ascii", 20: "latin-1", 22: "ascii", 26: "ascii", 28: "utf-32-be", 30: "utf-16-be"}


def value_text(value: core.Any) -> str:
    """A value as OpenSSL writes it: a string as its text, any other as # and its DER in hex
    (RFC 2253): a value of the type its attribute does not expect is no fault of this program's."""
    der = bytes(value.dump())
    if der[0] in STRING_TAGS:  # universal and primitive: the tag byte is the tag
        header = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
        return der[header:].decode(STRING_TAGS[der[0]], "replace")
    return "#" + der.hex().upper()


def attributes_in_order(name: x509.Name) -> list[list[tuple[str, str]]]:
    """The name's RDNs and their attributes (OID, value) as its DER has them: cryptography keeps
    the attributes of a multi-valued RDN in a set of no order. Read without asn1crypto's types of
    each attribute, which refuse a value of another type (openssl req makes x500UniqueIdentifier
    a UTF8String, where X.520 has a BIT STRING)."""
    return [[(attribute["type"].dotted, value_text(attribute["value"])) for attribute in rdn]
            for rdn in AnyName.load(name.public_bytes())]


def escaped(value: str) -> str:
    """A value as OpenSSL writes it with RFC 2253 escapes and quotes (utf8, esc_2253, esc_ctrl,
    use_quote): quoted where it holds , + < > ; or begins with a space or # or ends with a space;
    a quote and a backslash escaped with a backslash; control characters in hexadecimal."""
    quote = bool(re.search(r"[,+<>;]", value)) or value.startswith((" ", "#")) or value.endswith(" ")
    text = "".join("\\" + c if c in '"\\' else f"\\{ord(c):02X}" if ord(c) < 0x20 or ord(c) == 0x7F else c
                   for c in value)
    return f'"{text}"' if quote else text


def readable_subject(certificate: x509.Certificate) -> str:
    """The subject as README.txt names the signer, as OpenSSL's dn_rev writes it: the last
    attribute first, values with a comma in quotes (CN="株式会社 テスト, Zoë", O="Müller, Söhne")."""
    return ", ".join(" + ".join(f"{attribute_name(oid)}={escaped(value)}" for oid, value in reversed(rdn))
                     for rdn in reversed(attributes_in_order(certificate.subject)))


def oneline_subject(name: x509.Name) -> str:
    """A name as /CN=.../O=..., in its own order."""
    return "".join(f"/{attribute_name(oid)}={value}" for rdn in attributes_in_order(name) for oid, value in rdn)


def openssl_time(moment: datetime) -> str:
    """A time as OpenSSL writes a certificate's: Jan  1 00:00:00 2040 GMT."""
    return moment.strftime("%b %e %H:%M:%S %Y GMT")


def usages(certificate: x509.Certificate) -> tuple[list[x509.ObjectIdentifier] | None, bool]:
    """The extended key usage (None without one) and whether it is critical."""
    try:
        extension = certificate.extensions.get_extension_for_class(x509.ExtendedKeyUsage)
    except x509.ExtensionNotFound:
        return None, False
    return list(extension.value), extension.critical


def usage_names(found: list[x509.ObjectIdentifier]) -> str:
    return ",".join(getattr(oid, "_name", oid.dotted_string) for oid in found) or "none"


def validity_fault(certificate: x509.Certificate, moment: datetime, when: str = "") -> str:
    """Why the certificate is not valid at the moment ("" where it is), "when" saying which
    moment in the words ("" for now)."""
    not_before = certificate.not_valid_before.replace(tzinfo=timezone.utc)
    not_after = certificate.not_valid_after.replace(tzinfo=timezone.utc)
    if not_after <= moment:
        return f"{'had expired ' + when if when else 'has expired'}: it was valid until {openssl_time(not_after)}"
    if not_before > moment:
        return f"{'was not valid yet ' + when if when else 'is not valid yet'}: it is valid from {openssl_time(not_before)}"
    return ""


def code_signing_fault(certificate: x509.Certificate, moment: datetime, when: str = "") -> str:
    """Why the certificate may not sign code at the moment ("" where it may): the one rule of
    the check before signing and of the judgement of every signed file."""
    found, _ = usages(certificate)
    if found is not None and ExtendedKeyUsageOID.CODE_SIGNING not in found:
        return f"is not for code signing (its extended key usage: {usage_names(found)})"
    try:
        if not certificate.extensions.get_extension_for_class(x509.KeyUsage).value.digital_signature:
            return "is not for signatures (its key usage lacks digitalSignature)"
    except x509.ExtensionNotFound:
        pass
    return validity_fault(certificate, moment, when)


def check_code_signing(certificate: x509.Certificate, source: str, at: datetime | None = None, when: str = "") -> None:
    """That the certificate is for code signing and valid now, or at the time given ("when it was
    time-stamped, at <time>" says which in the messages)."""
    fault = code_signing_fault(certificate, at or datetime.now(timezone.utc), when)
    if fault:
        raise CertificateError(f"the certificate {source} {fault}")


def key_der(key: PUBLIC_KEY_TYPES) -> bytes:
    """A public key as SubjectPublicKeyInfo, DER: what the PKCS#11 check gives and compares."""
    return key.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def public_key_der(certificate: x509.Certificate) -> bytes:
    return key_der(certificate.public_key())


def same_public_key(certificate: x509.Certificate, public_key: bytes) -> bool:
    """Whether the certificate's public key is the one given (SubjectPublicKeyInfo, DER)."""
    return public_key_der(certificate) == public_key


def of_key(found: list[x509.Certificate], public_key: bytes) -> list[x509.Certificate]:
    """The certificates in the order a signature carries them: the key's own first (whatever
    its place among them), then the others, its chain; none where none is the key's."""
    own = [each for each in found if same_public_key(each, public_key)]
    return [own[0], *[each for each in found if each is not own[0]]] if own else []
