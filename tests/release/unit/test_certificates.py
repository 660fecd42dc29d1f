"""The one check of a code-signing certificate, and the subject as the release names the signer."""

from datetime import datetime, timedelta, timezone

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

from release import certificates
from release.certificates import CertificateError

KEY = ec.generate_private_key(ec.SECP256R1())
NOW = datetime.now(timezone.utc)


def certificate(subject: list[list[tuple[x509.ObjectIdentifier, str]]] | None = None, usage: list[x509.ObjectIdentifier] | None = None,
                start: datetime = NOW - timedelta(days=1), end: datetime = NOW + timedelta(days=1)) -> x509.Certificate:
    name = x509.Name([x509.RelativeDistinguishedName([x509.NameAttribute(oid, value) for oid, value in rdn])
                      for rdn in subject or [[(NameOID.COMMON_NAME, "Signer")]]])
    builder = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(KEY.public_key())
               .serial_number(1).not_valid_before(start).not_valid_after(end))
    if usage is not None:
        builder = builder.add_extension(x509.ExtendedKeyUsage(usage), critical=False)
    return builder.sign(KEY, hashes.SHA256())


@pytest.mark.parametrize("subject, readable", [
    ([[(NameOID.COMMON_NAME, "Throw-away signer")]], "CN=Throw-away signer"),
    ([[(NameOID.ORGANIZATION_NAME, "Müller, Söhne")], [(NameOID.COMMON_NAME, "株式会社 テスト, Zoë & Co \\ 1")]],
     'CN="株式会社 テスト, Zoë & Co \\\\ 1", O="Müller, Söhne"'),
    ([[(NameOID.COUNTRY_NAME, "JP")], [(NameOID.COMMON_NAME, "a+b"), (NameOID.ORGANIZATIONAL_UNIT_NAME, "unit")]],
     'OU=unit + CN="a+b", C=JP'),
    ([[(NameOID.COMMON_NAME, " leading")]], 'CN=" leading"'),
    ([[(NameOID.COMMON_NAME, "bell\x07")]], "CN=bell\\07"),
    ([[(NameOID.COMMON_NAME, 'q"uote')]], 'CN=q\\"uote'),
    ([[(NameOID.COMMON_NAME, "semi;colon")]], 'CN="semi;colon"'),
    ([[(x509.ObjectIdentifier("1.2.3.4"), "odd")]], "1.2.3.4=odd"),
    # As openssl req -subj makes it, a UTF8String where X.520 has a BIT STRING.
    ([[(NameOID.COMMON_NAME, "U")], [(NameOID.X500_UNIQUE_IDENTIFIER, "abc")]], "x500UniqueIdentifier=abc, CN=U"),
])
def test_the_subject_reads_as_openssl_writes_it_readably(subject: list[list[tuple[x509.ObjectIdentifier, str]]],
                                                          readable: str) -> None:
    assert certificates.readable_subject(certificate(subject)) == readable


def test_the_oneline_subject_keeps_the_names_order() -> None:
    found = certificate([[(NameOID.ORGANIZATION_NAME, "Org")], [(NameOID.COMMON_NAME, "Root")]])
    assert certificates.oneline_subject(found.subject) == "/O=Org/CN=Root"


@pytest.mark.parametrize("usage", [None, [ExtendedKeyUsageOID.CODE_SIGNING],
                                   [ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CODE_SIGNING]])
def test_a_certificate_for_code_signing_valid_now_passes(usage: list[x509.ObjectIdentifier] | None) -> None:
    certificates.check_code_signing(certificate(usage=usage), "in signer.p12")


def test_one_for_other_uses_is_refused_naming_them() -> None:
    with pytest.raises(CertificateError, match=r"the certificate in w.p12 is not for code signing \(its extended key usage: serverAuth,clientAuth\)"):
        certificates.check_code_signing(certificate(usage=[ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH]), "in w.p12")


def test_validity_is_judged_now_or_at_the_time_given() -> None:
    expired = certificate(start=datetime(2020, 1, 1, tzinfo=timezone.utc), end=datetime(2020, 2, 1, tzinfo=timezone.utc))
    with pytest.raises(CertificateError, match="has expired: it was valid until Feb  1 00:00:00 2020 GMT"):
        certificates.check_code_signing(expired, "in e.p12")
    certificates.check_code_signing(expired, "in e.p12", datetime(2020, 1, 15, tzinfo=timezone.utc), "when it was time-stamped")
    with pytest.raises(CertificateError, match="had expired when it was time-stamped, at X: it was valid until"):
        certificates.check_code_signing(expired, "in e.p12", datetime(2021, 1, 1, tzinfo=timezone.utc),
                                        "when it was time-stamped, at X")
    future = certificate(start=datetime(2040, 1, 1, tzinfo=timezone.utc), end=datetime(2040, 2, 1, tzinfo=timezone.utc))
    with pytest.raises(CertificateError, match="is not valid yet: it is valid from Jan  1 00:00:00 2040 GMT"):
        certificates.check_code_signing(future, "in f.p12")


def test_pem_files_give_their_certificates_in_order_and_none_for_der() -> None:
    first, second = certificate([[(NameOID.COMMON_NAME, "first")]]), certificate([[(NameOID.COMMON_NAME, "second")]])
    data = b"junk\n" + certificates.pem(first) + certificates.pem(second).replace(b"\n", b"\r\n")
    assert [each.subject for each in certificates.pem_certificates(data)] == [first.subject, second.subject]
    assert certificates.pem_certificates(first.public_bytes(serialization.Encoding.DER)) == []


def test_the_public_key_is_compared_whole() -> None:
    found = certificate()
    own = KEY.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    other = ec.generate_private_key(ec.SECP256R1()).public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    assert certificates.same_public_key(found, own) and not certificates.same_public_key(found, other)


def test_the_keys_own_certificate_goes_first_wherever_it_stands() -> None:
    own, other_key = certificate(), ec.generate_private_key(ec.SECP256R1())
    root = (x509.CertificateBuilder().subject_name(own.issuer).issuer_name(own.issuer).public_key(other_key.public_key())
            .serial_number(2).not_valid_before(NOW - timedelta(days=1)).not_valid_after(NOW + timedelta(days=1))
            .sign(other_key, hashes.SHA256()))
    public_key = KEY.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    assert certificates.of_key([root, own], public_key) == [own, root]
    assert certificates.of_key([own, root], public_key) == [own, root]
    assert certificates.of_key([root], public_key) == []
