"""Authenticode signatures read from the file itself: the PE's certificate table and its PKCS#7
signed data (python3-asn1crypto for the structures, python3-cryptography for the keys). For each
signature, nested ones too: its signer's certificate, whether its digest and signature hold,
and its time stamp (RFC 3161, or a PKCS#9 counter-signature) with the stamp's own certificates."""

from __future__ import annotations

import hashlib
from dataclasses import dataclass, field
from datetime import datetime
from typing import Any

from asn1crypto import algos, cms, core, tsp
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

from release import pe


class SpcAttributeTypeAndOptionalValue(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]


class DigestInfo(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("digest_algorithm", algos.DigestAlgorithm), ("digest", core.OctetString)]


class SpcIndirectDataContent(core.Sequence):  # type: ignore[misc]  # asn1crypto has no types
    _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", DigestInfo)]


@dataclass
class TimeStamp:
    time: datetime
    holds: bool  # its imprint is of the signature, and its own signature holds
    signer: x509.Certificate | None
    certificates: list[x509.Certificate]


@dataclass
class Signature:
    signer: x509.Certificate | None
    certificates: list[x509.Certificate]
    holds: bool  # the file's digest is the signed one, and the signature over it holds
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


def signer_info_holds(signer_info: cms.SignerInfo, content: bytes, certificate: x509.Certificate | None) -> bool:
    """Whether the signed attributes give the content's digest, and the signature over them is
    the certificate's key's."""
    if certificate is None:
        return False
    algorithm = signer_info["digest_algorithm"]["algorithm"].native
    digests = attribute(signer_info, "signed_attrs", "message_digest")
    if len(digests) != 1 or getattr(digests[0], "native", None) != hashlib.new(algorithm, content).digest():
        return False
    signed = signer_info["signed_attrs"].dump()
    signed = b"\x31" + signed[1:]  # signed as a SET, not in its implicit tag
    chosen = getattr(hashes, algorithm.upper())()
    key = certificate.public_key()
    signature = signer_info["signature"].native
    try:
        if isinstance(key, rsa.RSAPublicKey):
            if signer_info["signature_algorithm"].signature_algo == "rsassa_pss":
                salt = padding.PSS.AUTO  # type: ignore[attr-defined]  # the stubs lag behind
                key.verify(signature, signed, padding.PSS(padding.MGF1(chosen), salt), chosen)
            else:
                key.verify(signature, signed, padding.PKCS1v15(), chosen)
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, signed, ec.ECDSA(chosen))
        else:
            return False
    except (InvalidSignature, ValueError):
        return False
    return True


def time_stamp_of(signer_info: cms.SignerInfo, certificates: list[x509.Certificate]) -> TimeStamp | None:
    """The time stamp of a signature: an RFC 3161 token, or a counter-signature."""
    signature = signer_info["signature"].native
    for token in attribute(signer_info, "unsigned_attrs", "microsoft_time_stamp_token"):
        signed_data = cms.ContentInfo.load(token.dump())["content"]
        stamp_certificates = certificates_of(signed_data)
        stamp_info = signed_data["signer_infos"][0]
        stamp_signer = signer_of(stamp_info, stamp_certificates)
        content = signed_data["encap_content_info"]["content"]
        tst_info = tsp.TSTInfo.load(content.native if isinstance(content, core.OctetString) else content.contents)
        imprint = tst_info["message_imprint"]
        holds = (imprint["hashed_message"].native == hashlib.new(imprint["hash_algorithm"]["algorithm"].native, signature).digest()
                 and signer_info_holds(stamp_info, tst_info.dump(), stamp_signer))
        return TimeStamp(tst_info["gen_time"].native, holds, stamp_signer, stamp_certificates)
    for counter in attribute(signer_info, "unsigned_attrs", "counter_signature"):
        assert isinstance(counter, cms.SignerInfo)
        counter_signer = signer_of(counter, certificates)
        times = attribute(counter, "signed_attrs", "signing_time")
        if times:
            moment = getattr(times[0], "native")
            return TimeStamp(moment, signer_info_holds(counter, signature, counter_signer), counter_signer, certificates)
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
        image_digest = hashlib.new(digest["digest_algorithm"]["algorithm"].native)
        for part in image:
            image_digest.update(part)
        holds = (image_digest.digest() == digest["digest"].native
                 and signer_info_holds(signer_info, signed_content, signer))
        nested = [read_signed_data(each.dump(), image)
                  for each in attribute(signer_info, "unsigned_attrs", "microsoft_nested_signature")]
        return Signature(signer, certificates, holds, time_stamp_of(signer_info, certificates), nested)
    except (ValueError, KeyError, TypeError, IndexError) as error:
        raise SignatureError(f"its signature cannot be read: {error}") from None


def signatures(data: bytes) -> list[Signature]:
    """Every signature of a PE file, the nested ones after the one they are nested in."""
    where = pe.layout(data)
    found: list[Signature] = []

    def flatten(signature: Signature) -> None:
        found.append(signature)
        for nested in signature.nested:
            flatten(nested)

    for entry in pe.certificate_entries(data, where):
        flatten(read_signed_data(entry, pe.image_parts(data, where)))
    return found
