"""Authenticode signatures read from the file itself: the PE's certificate table and its PKCS#7
signed data (python3-asn1crypto for the structures, python3-cryptography for the keys). For each
signature, nested ones too: its signer's certificate, which digests it uses, whether the file's
digest, the signed attributes' message digest and the signature value hold (and, where one does
not, which), and its time stamp (RFC 3161, or a PKCS#9 counter-signature) with the stamp's own
certificates. What these mean for trust is trust.py's to judge."""

from __future__ import annotations

import hashlib
from dataclasses import dataclass, field, replace
from datetime import datetime, timezone
from typing import Any, Literal

from asn1crypto import algos, cms, core, tsp
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

from release import pe

StampForm = Literal["RFC 3161 time stamp", "counter-signature"]


class SpcAttributeTypeAndOptionalValue(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]


class DigestInfo(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("digest_algorithm", algos.DigestAlgorithm), ("digest", core.OctetString)]


class SpcIndirectDataContent(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", DigestInfo)]


@dataclass(frozen=True)
class TimeStamp:
    form: StampForm
    time: datetime
    signer: x509.Certificate | None  # found by issuer and serial among the stamp's own certificates
    certificates: list[x509.Certificate]
    digest: str  # the algorithm of its signature's digest
    fault: str  # why its imprint or its signature does not hold; "" where both do


@dataclass(frozen=True)
class Signature:
    signer: x509.Certificate | None
    certificates: list[x509.Certificate]
    digests: tuple[str, str]  # of the file's image, and of the signed attributes
    fault: str  # why the file's digest, the message digest or the signature value does not hold; "" where all do
    time_stamp: TimeStamp | None
    nested: list[Signature] = field(default_factory=list)


class SignatureError(Exception):
    """A certificate table or signature whose structure cannot be read."""


def certificates_of(signed_data: cms.SignedData) -> list[x509.Certificate]:
    found = []
    for choice in signed_data["certificates"] or []:
        if choice.name == "certificate":
            found.append(x509.load_der_x509_certificate(choice.chosen.dump()))
    return found


def signer_of(signer_info: cms.SignerInfo, certificates: list[x509.Certificate]) -> x509.Certificate | None:
    """The certificate the signer info names: by issuer and serial number (compared as numbers,
    whatever their leading zeros) or by subject key identifier."""
    sid = signer_info["sid"]
    for certificate in certificates:
        if sid.name == "issuer_and_serial_number":
            if (certificate.serial_number == sid.chosen["serial_number"].native
                    and certificate.issuer.public_bytes() == sid.chosen["issuer"].dump()):
                return certificate
        else:
            try:
                identifier = certificate.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
            except x509.ExtensionNotFound:
                continue
            if identifier == sid.chosen.native:
                return certificate
    return None


def attribute(signer_info: cms.SignerInfo, attributes: str, name: str) -> list[Any]:
    return [value for each in signer_info[attributes] or [] if each["type"].native == name for value in each["values"]]


def digest_name(signer_info: cms.SignerInfo) -> str:
    return str(signer_info["digest_algorithm"]["algorithm"].native)


def signer_info_fault(signer_info: cms.SignerInfo, content: bytes, certificate: x509.Certificate | None,
                      bare_digest: bool = False) -> str:
    """Why the signed attributes do not give the content's digest, or the signature over them is
    not the certificate's key's; "" where both hold. With bare_digest, an RSA signature may carry
    the digest without its DigestInfo, as long-used time-stamp authorities made them."""
    if certificate is None:
        return "it holds no certificate of its signer (by issuer and serial number)"
    algorithm = digest_name(signer_info)
    try:
        chosen = getattr(hashes, algorithm.upper())()
        content_digest = hashlib.new(algorithm, content).digest()
    except (AttributeError, ValueError):
        return f"its digest algorithm {algorithm} is unknown"
    digests = attribute(signer_info, "signed_attrs", "message_digest")
    if len(digests) != 1 or getattr(digests[0], "native", None) != content_digest:
        return "its signed attributes' message digest is not the digest of what it signs"
    signed = signer_info["signed_attrs"].dump()
    signed = b"\x31" + signed[1:]  # signed as a SET, not in its implicit tag
    key = certificate.public_key()
    signature = signer_info["signature"].native
    try:
        if isinstance(key, rsa.RSAPublicKey):
            if signer_info["signature_algorithm"].signature_algo == "rsassa_pss":
                salt = padding.PSS.AUTO  # type: ignore[attr-defined]  # the stubs lag behind
                key.verify(signature, signed, padding.PSS(padding.MGF1(chosen), salt), chosen)
            else:
                try:
                    key.verify(signature, signed, padding.PKCS1v15(), chosen)
                except InvalidSignature:
                    if not bare_digest:
                        raise
                    recover = getattr(key, "recover_data_from_signature")  # the stubs lag behind
                    if recover(signature, padding.PKCS1v15(), None) != hashlib.new(algorithm, signed).digest():
                        raise
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, signed, ec.ECDSA(chosen))
        else:
            return "its signer's key is of a kind this does not check"
    except (InvalidSignature, ValueError):
        return "its signature value is not its signer's key's over its signed attributes"
    return ""


def rfc3161_stamp(token: Any, signature: bytes) -> TimeStamp:
    signed_data = cms.ContentInfo.load(token.dump())["content"]
    certificates = certificates_of(signed_data)
    stamp_info = signed_data["signer_infos"][0]
    signer = signer_of(stamp_info, certificates)
    encapsulated = signed_data["encap_content_info"]
    content = encapsulated["content"]
    tst_bytes = content.native if isinstance(content, core.OctetString) else content.contents
    tst_info = tsp.TSTInfo.load(tst_bytes)
    imprint = tst_info["message_imprint"]
    fault = ""
    if encapsulated["content_type"].native != "tst_info":
        fault = "it stamps no TSTInfo"
    elif imprint["hashed_message"].native != hashlib.new(imprint["hash_algorithm"]["algorithm"].native, signature).digest():
        fault = "its imprint is not the digest of this signature"
    else:
        fault = signer_info_fault(stamp_info, tst_bytes, signer)
    return TimeStamp("RFC 3161 time stamp", tst_info["gen_time"].native, signer, certificates, digest_name(stamp_info), fault)


def counter_signature(counter: cms.SignerInfo, signature: bytes, certificates: list[x509.Certificate]) -> TimeStamp | None:
    times = attribute(counter, "signed_attrs", "signing_time")
    if not times:
        return None
    moment = getattr(times[0], "native")
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=timezone.utc)
    signer = signer_of(counter, certificates)
    return TimeStamp("counter-signature", moment, signer, certificates, digest_name(counter),
                     signer_info_fault(counter, signature, signer, bare_digest=True))


def time_stamp_of(signer_info: cms.SignerInfo, certificates: list[x509.Certificate]) -> TimeStamp | None:
    """The time stamp of a signature: an RFC 3161 token, or a counter-signature (whose
    certificates are the signature's)."""
    signature = signer_info["signature"].native
    for token in attribute(signer_info, "unsigned_attrs", "microsoft_time_stamp_token"):
        return rfc3161_stamp(token, signature)
    for counter in attribute(signer_info, "unsigned_attrs", "counter_signature"):
        assert isinstance(counter, cms.SignerInfo)
        found = counter_signature(counter, signature, certificates)
        if found:
            return found
    return None


def read_signed_data(der: bytes, image: list[bytes]) -> Signature:
    """One signature of the file and those nested in it."""
    try:
        content_info = cms.ContentInfo.load(der)
        signed_data = content_info["content"]
        encapsulated = signed_data["encap_content_info"]
        if encapsulated["content_type"].dotted != "1.3.6.1.4.1.311.2.1.4":
            raise SignatureError("its signature signs no PE image (SpcIndirectDataContent)")
        # PKCS#7 1.5 content, no OCTET STRING around it: the SEQUENCE's value is what is signed.
        signed_content = encapsulated["content"].contents
        indirect = SpcIndirectDataContent(contents=signed_content)
        certificates = certificates_of(signed_data)
        signer_info = signed_data["signer_infos"][0]
        signer = signer_of(signer_info, certificates)
        digest = indirect["message_digest"]
        image_algorithm = str(digest["digest_algorithm"]["algorithm"].native)
        image_digest = hashlib.new(image_algorithm)
        for part in image:
            image_digest.update(part)
        if image_digest.digest() != digest["digest"].native:
            fault = "the file's digest is not the one it signs: the file was changed after it was signed"
        else:
            fault = signer_info_fault(signer_info, signed_content, signer)
        nested = [read_signed_data(each.dump(), image)
                  for each in attribute(signer_info, "unsigned_attrs", "microsoft_nested_signature")]
        return Signature(signer, certificates, (image_algorithm, digest_name(signer_info)), fault,
                         time_stamp_of(signer_info, certificates), nested)
    except (ValueError, KeyError, TypeError, IndexError):
        # The parser's own words name its insides, not the file's: said in this program's.
        raise SignatureError("its signature cannot be read: a part of it is not what Authenticode's PKCS#7 signed data "
                             "holds (damaged, or written by something else)") from None


def signatures(data: bytes) -> list[Signature]:
    """Every signature of a PE file, the nested ones after the one they are nested in. Bytes
    after the certificate table are covered by none of them (Windows, checking the padding,
    refuses such a file): where there are any, none holds."""
    where = pe.layout(data)
    found: list[Signature] = []
    after = pe.after_certificate_table(data, where)
    appended = (f"{after} bytes follow its certificate table, which no signature covers: the file was changed after it "
                "was signed") if after else ""

    def flatten(signature: Signature) -> None:
        found.append(replace(signature, fault=appended) if appended else signature)
        for nested in signature.nested:
            flatten(nested)

    for entry in pe.certificate_entries(data, where):
        flatten(read_signed_data(entry, pe.image_parts(data, where)))
    return found
