"""Signed programs of every situation the trust judgement meets: a throw-away PKI of its own
(python3-cryptography), signatures and RFC 3161 stamps made by osslsigncode (its built-in
authority stamps at any time), and what osslsigncode cannot make done to the PKCS#7 by hand:
counter-signatures (one with a bare RSA digest), a stamp grafted from another signature, forged
attributes, values and signer ids."""

from __future__ import annotations

import hashlib
import itertools
import struct
import subprocess
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone
from pathlib import Path
from typing import Sequence

from asn1crypto import cms, tsp, x509 as asn1_x509
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

from release import pe

NOW = datetime.now(timezone.utc).replace(microsecond=0)
DAY = timedelta(days=1)
SERIALS = itertools.count(1000)


@dataclass(frozen=True)
class Issued:
    key: rsa.RSAPrivateKey
    certificate: x509.Certificate


def issue(name: str, issuer: Issued | None = None, usage: Sequence[x509.ObjectIdentifier] | None = None,
          critical: bool = False, start: datetime = NOW - 400 * DAY, end: datetime = NOW + 400 * DAY, ca: bool = False,
          signatures: bool = True, serial: int | None = None, key_identifier: bool = False) -> Issued:
    """A certificate of that common name, self-signed where no issuer is given; with
    key_identifier, one that names its key by a subject key identifier."""
    key = rsa.generate_private_key(65537, 2048)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    builder = (x509.CertificateBuilder().subject_name(subject)
               .issuer_name(issuer.certificate.subject if issuer else subject).public_key(key.public_key())
               .serial_number(serial or next(SERIALS)).not_valid_before(start).not_valid_after(end))
    if ca:
        builder = builder.add_extension(x509.BasicConstraints(True, None), True).add_extension(
            x509.KeyUsage(True, False, False, False, False, True, True, False, False), True)
    else:
        builder = builder.add_extension(x509.KeyUsage(signatures, False, not signatures, False, False, False, False, False, False), True)
    if usage is not None:
        builder = builder.add_extension(x509.ExtendedKeyUsage(list(usage)), critical)
    if key_identifier:
        builder = builder.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False)
    return Issued(key, builder.sign(issuer.key if issuer else key, hashes.SHA256()))


def cross_certified(subject: Issued, issuer: Issued) -> x509.Certificate:
    """A CA certificate of the subject's name and key, issued by the other: what makes a new
    root a subject of an old one."""
    certificate = subject.certificate
    return (x509.CertificateBuilder().subject_name(certificate.subject).issuer_name(issuer.certificate.subject)
            .public_key(subject.key.public_key()).serial_number(next(SERIALS))
            .not_valid_before(certificate.not_valid_before).not_valid_after(certificate.not_valid_after)
            .add_extension(x509.BasicConstraints(True, None), True)
            .add_extension(x509.KeyUsage(True, False, False, False, False, True, True, False, False), True)
            .sign(issuer.key, hashes.SHA256()))


def pem(*certificates: x509.Certificate) -> bytes:
    return b"".join(each.public_bytes(serialization.Encoding.PEM) for each in certificates)


class Pki:
    """The roots that the judgement is given (one file), and certificates under them."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.root = issue("Throw-away root", ca=True, start=NOW - 4000 * DAY, end=NOW + 4000 * DAY)
        self.stranger = issue("Throw-away root no one knows", ca=True, start=NOW - 4000 * DAY, end=NOW + 4000 * DAY)
        self.intermediate = issue("Throw-away intermediate", self.root, ca=True, start=NOW - 3000 * DAY, end=NOW + 3000 * DAY)
        self.roots = folder / "roots.pem"
        self.roots.write_bytes(pem(self.root.certificate))
        self.authority = self.time_stamping("Throw-away time-stamp authority", self.root)
        self.counter_signer = self.time_stamping("Throw-away counter-signer", self.root, critical=False)

    def code_signing(self, name: str, start: datetime = NOW - 100 * DAY, end: datetime = NOW + 100 * DAY,
                     usage: Sequence[x509.ObjectIdentifier] = (ExtendedKeyUsageOID.CODE_SIGNING,), signatures: bool = True,
                     issuer: Issued | None = None, key_identifier: bool = False) -> Issued:
        return issue(name, issuer or self.root, usage, start=start, end=end, signatures=signatures,
                     key_identifier=key_identifier)

    def time_stamping(self, name: str, issuer: Issued, critical: bool = True, start: datetime = NOW - 3000 * DAY,
                      end: datetime = NOW + 3000 * DAY) -> Issued:
        return issue(name, issuer, [ExtendedKeyUsageOID.TIME_STAMPING], critical=critical, start=start, end=end)


def write_key(issued: Issued, path: Path) -> Path:
    path.write_bytes(issued.key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                              serialization.NoEncryption()))
    return path


def osslsigncode_sign(folder: Path, unsigned: bytes, signer: Issued, chain: Sequence[x509.Certificate] = (),
                      digest: str = "sha256", authority: Issued | None = None,
                      authority_chain: Sequence[x509.Certificate] = (), at: datetime = NOW - 10 * DAY,
                      nest: bool = False) -> bytes:
    """The program signed by osslsigncode at that moment, stamped then by its built-in RFC 3161
    authority where one is given; with nest, a signature nested in the one it has."""
    (folder / "unsigned.exe").write_bytes(unsigned)
    (folder / "certs.pem").write_bytes(pem(signer.certificate, *chain))
    command = ["osslsigncode", "sign", "-certs", str(folder / "certs.pem"), "-key", str(write_key(signer, folder / "key.pem")),
               "-h", digest, "-time", str(int(at.timestamp())), *(["-nest"] if nest else [])]
    if authority:
        (folder / "tsa.pem").write_bytes(pem(authority.certificate, *authority_chain))
        command += ["-TSA-certs", str(folder / "tsa.pem"), "-TSA-key", str(write_key(authority, folder / "tsa.key")),
                    "-TSA-time", str(int(at.timestamp()))]
    (folder / "signed.exe").unlink(missing_ok=True)
    subprocess.run([*command, "-in", str(folder / "unsigned.exe"), "-out", str(folder / "signed.exe")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (folder / "signed.exe").read_bytes()


def content_info(exe: bytes) -> cms.ContentInfo:
    return cms.ContentInfo.load(pe.certificate_entries(exe, pe.layout(exe))[0])


def encoded(tag: int, body: bytes) -> bytes:
    """A DER element: its tag, its length, its body."""
    if len(body) < 0x80:
        return bytes([tag, len(body)]) + body
    length = len(body).to_bytes((len(body).bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(length)]) + length + body


def signer_info(exe: bytes) -> cms.SignerInfo:
    """A copy of the signature's signer info, to change."""
    return cms.SignerInfo.load(content_info(exe)["content"]["signer_infos"][0].dump())


def with_signer_info(exe: bytes, changed: cms.SignerInfo, certificates: Sequence[x509.Certificate] = ()) -> bytes:
    """The program whose signature has that signer info, and those certificates besides its own.
    The PKCS#7 is put together from its parts' bytes: asn1crypto takes minutes to dump a changed
    tree of this depth."""
    exe_where = pe.layout(exe)
    info = content_info(exe)
    signed_data = info["content"]
    own = signed_data["certificates"].contents or b""
    added = b"".join(each.public_bytes(serialization.Encoding.DER) for each in certificates)
    body = (signed_data["version"].dump() + signed_data["digest_algorithms"].dump()
            + signed_data["encap_content_info"].dump() + encoded(0xA0, own + added) + encoded(0x31, changed.dump()))
    der = encoded(0x30, info["content_type"].dump() + encoded(0xA0, encoded(0x30, body)))
    entry = struct.pack("<IHH", 8 + len(der), 0x200, 2) + der
    entry += b"\0" * (-len(entry) % 8)
    header = bytearray(exe[:exe_where.table_offset])
    struct.pack_into("<II", header, exe_where.security_entry_offset, len(header), len(entry))
    return bytes(header) + entry


def rsa_sign(key: rsa.RSAPrivateKey, data: bytes, bare_digest: bool = False) -> bytes:
    """PKCS#1 v1.5 over SHA-256; with bare_digest, the digest padded without its DigestInfo."""
    if not bare_digest:
        return key.sign(data, padding.PKCS1v15(), hashes.SHA256())
    numbers = key.private_numbers()
    size = (numbers.public_numbers.n.bit_length() + 7) // 8
    digest = hashlib.sha256(data).digest()
    encoded = b"\x00\x01" + b"\xff" * (size - len(digest) - 3) + b"\x00" + digest
    return pow(int.from_bytes(encoded, "big"), numbers.d, numbers.public_numbers.n).to_bytes(size, "big")


def issuer_and_serial(certificate: x509.Certificate) -> cms.SignerIdentifier:
    return cms.SignerIdentifier({"issuer_and_serial_number": cms.IssuerAndSerialNumber({
        "issuer": asn1_x509.Name.load(certificate.issuer.public_bytes()), "serial_number": certificate.serial_number})})


def forged_value(value: bytes, forged: str) -> bytes:
    """The signature value, its last byte changed where the forgery is of the value."""
    return value[:-1] + bytes([value[-1] ^ 0xFF]) if forged == "value" else value


def counter_signed(exe: bytes, authority: Issued, at: datetime, bare_digest: bool = False,
                   chain: Sequence[x509.Certificate] = (), forged: str = "") -> bytes:
    """The older Authenticode stamp: a PKCS#9 counter-signature over the signature's value, its
    certificates added to the signature's; forged "value" or "digest" where asked."""
    signed = signer_info(exe)
    digest = bytes(32) if forged == "digest" else hashlib.sha256(signed["signature"].native).digest()
    attributes = cms.CMSAttributes([
        cms.CMSAttribute({"type": "content_type", "values": ["data"]}),
        cms.CMSAttribute({"type": "signing_time", "values": [cms.Time({"utc_time": at})]}),
        cms.CMSAttribute({"type": "message_digest", "values": [digest]}),
    ])
    counter = cms.SignerInfo({
        "version": "v1", "sid": issuer_and_serial(authority.certificate), "digest_algorithm": {"algorithm": "sha256"},
        "signed_attrs": attributes, "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": forged_value(rsa_sign(authority.key, attributes.dump(), bare_digest), forged)})
    signed["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute({"type": "counter_signature", "values": [counter]})])
    return with_signer_info(exe, signed, [authority.certificate, *chain])


def rfc3161_stamped(exe: bytes, authority: Issued, at: datetime, chain: Sequence[x509.Certificate] = (),
                    forged: str = "") -> bytes:
    """An RFC 3161 stamp of the signature made here, by any certificate (osslsigncode's own
    authority stamps only with a time-stamping one); its own signature forged, "value" or
    "digest" (of the TSTInfo), where asked."""
    signed = signer_info(exe)
    tst_info = tsp.TSTInfo({
        "version": "v1", "policy": "1.3.6.1.4.1.99999.1", "serial_number": next(SERIALS), "gen_time": at,
        "message_imprint": {"hash_algorithm": {"algorithm": "sha256"},
                            "hashed_message": hashlib.sha256(signed["signature"].native).digest()}})
    content = tst_info.dump()
    certificate = authority.certificate.public_bytes(serialization.Encoding.DER)
    attributes = cms.CMSAttributes([
        cms.CMSAttribute({"type": "content_type", "values": ["tst_info"]}),
        cms.CMSAttribute({"type": "message_digest", "values": [bytes(32) if forged == "digest" else hashlib.sha256(content).digest()]}),
        cms.CMSAttribute({"type": "signing_certificate_v2", "values": [
            tsp.SigningCertificateV2({"certs": [{"cert_hash": hashlib.sha256(certificate).digest()}]})]}),
    ])
    stamp_info = cms.SignerInfo({
        "version": "v1", "sid": issuer_and_serial(authority.certificate), "digest_algorithm": {"algorithm": "sha256"},
        "signed_attrs": attributes, "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": forged_value(rsa_sign(authority.key, attributes.dump()), forged)})
    token = cms.ContentInfo({"content_type": "signed_data", "content": cms.SignedData({
        "version": "v3", "digest_algorithms": [{"algorithm": "sha256"}],
        "encap_content_info": {"content_type": "tst_info", "content": tst_info},
        "certificates": [cms.CertificateChoices({"certificate": asn1_x509.Certificate.load(
            each.public_bytes(serialization.Encoding.DER))}) for each in (authority.certificate, *chain)],
        "signer_infos": [stamp_info]})})
    signed["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute({"type": "microsoft_time_stamp_token", "values": [token]})])
    return with_signer_info(exe, signed)


def stamp_grafted(exe: bytes, stamped: bytes) -> bytes:
    """The program with the RFC 3161 stamp of another signature put on its own."""
    signed = signer_info(exe)
    signed["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute.load(each.dump()) for each in signer_info(stamped)["unsigned_attrs"]])
    return with_signer_info(exe, signed)


def message_digest_forged(exe: bytes, signer: Issued) -> bytes:
    """The signed attributes' message digest changed, and signed again by the signer's key: the
    signature value holds, the digest it vouches for is another."""
    signed = signer_info(exe)
    attributes = [cms.CMSAttribute.load(each.dump()) for each in signed["signed_attrs"]]
    for index, each in enumerate(attributes):
        if each["type"].native == "message_digest":
            attributes[index] = cms.CMSAttribute({"type": "message_digest", "values": [bytes(32)]})
    signed["signed_attrs"] = cms.CMSAttributes(attributes)
    signed["signature"] = rsa_sign(signer.key, b"\x31" + signed["signed_attrs"].dump(force=True)[1:])
    return with_signer_info(exe, signed)


def signature_value_forged(exe: bytes) -> bytes:
    signed = signer_info(exe)
    value = bytearray(signed["signature"].native)
    value[-1] ^= 0xFF
    signed["signature"] = bytes(value)
    return with_signer_info(exe, signed)


def signer_id_of(exe: bytes, certificate: x509.Certificate) -> bytes:
    """The signer info naming another certificate (its issuer and serial number)."""
    signed = signer_info(exe)
    signed["sid"] = issuer_and_serial(certificate)
    return with_signer_info(exe, signed)


def signer_key_id_of(exe: bytes, certificate: x509.Certificate) -> bytes:
    """The signer info naming its certificate by its subject key identifier."""
    signed = signer_info(exe)
    identifier = certificate.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
    signed["version"] = "v3"  # as CMS asks of a signer named so
    signed["sid"] = cms.SignerIdentifier({"subject_key_identifier": identifier})
    return with_signer_info(exe, signed)


def one_byte_changed(exe: bytes, offset: int = 0x400) -> bytes:
    return exe[:offset] + bytes([exe[offset] ^ 0xFF]) + exe[offset + 1:]


def osslsigncode_verdict(folder: Path, exe: bytes, roots: Path) -> tuple[bool, bool | None]:
    """Whether osslsigncode verifies the signature, and its time stamp (None where it has none),
    as its lines say: its exit status does not tell the stamp's."""
    (folder / "judged.exe").write_bytes(exe)
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(roots), "-TSA-CAfile", str(roots),
                           "-in", str(folder / "judged.exe")], capture_output=True, text=True, errors="replace")
    lines = done.stdout.splitlines()
    stamp = None
    if "Timestamp Server Signature verification: ok" in lines:
        stamp = True
    elif "Timestamp Server Signature verification: failed" in lines:
        stamp = False
    return "Signature verification: ok" in lines, stamp


def expired_signer(pki: Pki) -> Issued:
    return pki.code_signing("Throw-away signer since expired", start=NOW - 100 * DAY, end=NOW - 30 * DAY)


# Files signed elsewhere, for the release's and verify-release's own tests: by a certificate
# that has expired since, time-stamped while it was valid, by the authority or by its own key.
SITUATIONS = {
    "stamped-while-valid": lambda pki, folder, exe: osslsigncode_sign(
        folder, exe, expired_signer(pki), authority=pki.authority, at=NOW - 40 * DAY),
    "stamped-by-its-own-key": lambda pki, folder, exe: (lambda who: rfc3161_stamped(
        osslsigncode_sign(folder, exe, who, at=NOW - 40 * DAY), who, NOW - 40 * DAY))(expired_signer(pki)),
}
