"""The one judgement of a signed file, over a table of signature situations: the signer valid,
expired (with a stamp and without), not valid yet, not for code signing, for lifetime signing;
no stamp, an RFC 3161 stamp or a counter-signature, that holds, that is over another digest, by
the signer's own key, by an authority without the time-stamping usage, or whose chain reaches no
root; and forged signatures. Where osslsigncode judges the same thing, its verdict agrees."""

from __future__ import annotations

import os
import subprocess
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Sequence

import pytest
from asn1crypto import cms
from cryptography import x509
from cryptography.x509.oid import ExtendedKeyUsageOID

from pe_fixture import pe_file
from release import authenticode, chains, trust
from release.work import Captured
from release.work_folder import WorkFolder
from signing_fixture import (DAY, NOW, Pki, counter_signed, cross_certified, encoded, issue, message_digest_forged, one_byte_changed,
                             osslsigncode_sign, osslsigncode_verdict, pem, rfc3161_stamped, signature_value_forged, signer_id_of, signer_info, signer_key_id_of,
                             stamp_grafted, with_signer_info)

UNSIGNED = pe_file()
EXPIRED = dict(start=NOW - 100 * DAY, end=NOW - 30 * DAY)  # valid 40 days ago, when the stamps below were made
THEN = NOW - 40 * DAY
LIFETIME = trust.LIFETIME_SIGNING


def capture(command: Sequence[str]) -> Captured:
    done = subprocess.run(list(command), capture_output=True)
    return Captured(done.returncode, done.stdout, done.stderr)


@pytest.fixture(scope="module")
def pki(tmp_path_factory: pytest.TempPathFactory) -> Pki:
    return Pki(tmp_path_factory.mktemp("pki"))


Make = Callable[[Pki, Path], bytes]


def signed(signer: Callable[[Pki], object] | None = None, stamp: str = "", at: Callable[[], object] = lambda: THEN,
           digest: str = "sha256", forged: str = "", **certificate: object) -> Make:
    """A maker: osslsigncode signs with a code-signing certificate of the root (with the given
    dates or usage), and stamps it as asked: "rfc3161" by the authority, "counter" by the
    counter-signer (its value or digest forged, where asked), "counter-bare" with a bare RSA
    digest, or a stamp by another certificate."""
    def make(pki: Pki, folder: Path) -> bytes:
        who = pki.code_signing("Throw-away signer", **certificate)
        moment = at()
        if stamp == "rfc3161":
            return osslsigncode_sign(folder, UNSIGNED, who, digest=digest, authority=pki.authority, at=moment)
        exe = osslsigncode_sign(folder, UNSIGNED, who, digest=digest, at=moment)
        if stamp == "counter":
            return counter_signed(exe, pki.counter_signer, moment, forged=forged)
        if stamp == "counter-bare":
            return counter_signed(exe, pki.counter_signer, moment, bare_digest=True)
        if stamp == "counter-by-own-key":
            return counter_signed(exe, who, moment)
        return exe
    return make


def stamped_by(authority: Callable[[Pki], object], chain: Callable[[Pki], list[object]] = lambda pki: [],
               signer_chain: Callable[[Pki], list[object]] = lambda pki: [], forged: str = "", **certificate: object) -> Make:
    """Signed by osslsigncode, stamped (RFC 3161) at THEN by that certificate, which need not be
    a time-stamping one; the stamp's own signature forged where asked."""
    def make(pki: Pki, folder: Path) -> bytes:
        who = pki.code_signing("Throw-away signer", **certificate)
        exe = osslsigncode_sign(folder, UNSIGNED, who, chain=signer_chain(pki), at=THEN)
        return rfc3161_stamped(exe, authority(pki), THEN, chain(pki), forged)
    return make


def by_own_key(pki: Pki, folder: Path) -> bytes:
    """An expired certificate whose "stamp" is made by its own key, while it was valid."""
    who = pki.code_signing("Throw-away signer", **EXPIRED)
    return rfc3161_stamped(osslsigncode_sign(folder, UNSIGNED, who, at=THEN), who, THEN)


def grafted(**certificate: object) -> Make:
    def make(pki: Pki, folder: Path) -> bytes:
        other = osslsigncode_sign(folder, one_byte_changed(UNSIGNED), pki.code_signing("Another signer"),
                                  authority=pki.authority, at=THEN)
        return stamp_grafted(signed(**certificate)(pki, folder), other)
    return make


def impostor(pki: Pki, folder: Path) -> bytes:
    """Signed by a certificate of another issuer, its signer id naming the root's certificate of
    the same serial number: the signer found by serial alone would be the impostor."""
    genuine = pki.code_signing("Throw-away signer")
    fake = issue("Throw-away signer", pki.stranger, [ExtendedKeyUsageOID.CODE_SIGNING], serial=genuine.certificate.serial_number)
    return signer_id_of(osslsigncode_sign(folder, UNSIGNED, fake), genuine.certificate)


def forged_digest(pki: Pki, folder: Path) -> bytes:
    who = pki.code_signing("Throw-away signer")
    return message_digest_forged(osslsigncode_sign(folder, UNSIGNED, who), who)


def by_key_identifier(pki: Pki, folder: Path) -> bytes:
    """The signer named by its subject key identifier, not by issuer and serial number."""
    who = pki.code_signing("Throw-away signer", key_identifier=True)
    return signer_key_id_of(osslsigncode_sign(folder, UNSIGNED, who), who.certificate)


def nested_expired(pki: Pki, folder: Path) -> bytes:
    expired = pki.code_signing("Throw-away nested signer", **EXPIRED)
    return osslsigncode_sign(folder, signed()(pki, folder), expired, nest=True)


def under_intermediate(usage: Sequence[x509.ObjectIdentifier], stamp: bool = False) -> Make:
    """Signed under an intermediate of that extended key usage (the signature carrying it); or,
    with stamp, signed by the root's signer and stamped by an authority under that intermediate."""
    def make(pki: Pki, folder: Path) -> bytes:
        intermediate = issue("Throw-away limited intermediate", pki.root, usage, ca=True)
        if stamp:
            exe = osslsigncode_sign(folder, UNSIGNED, pki.code_signing("Throw-away signer"), at=THEN)
            return rfc3161_stamped(exe, pki.time_stamping("Authority under it", intermediate), THEN, [intermediate.certificate])
        who = pki.code_signing("Throw-away signer", issuer=intermediate)
        return osslsigncode_sign(folder, UNSIGNED, who, chain=[intermediate.certificate], at=THEN)
    return make


def stamped_without_signatures(pki: Pki, folder: Path) -> bytes:
    """Stamped by an authority whose key usage is for encipherment alone."""
    authority = issue("Authority for encipherment", pki.root, [ExtendedKeyUsageOID.TIME_STAMPING], critical=True,
                      signatures=False)
    return rfc3161_stamped(osslsigncode_sign(folder, UNSIGNED, pki.code_signing("Throw-away signer"), at=THEN), authority, THEN)


@dataclass
class Case:
    name: str
    make: Make
    valid: bool
    judged: str  # "stamp" or "now": the moment the signer's validity was judged at
    stamp: str  # "none", "counts", "fault", "unanchored"
    words: str  # in the refusal, or else in the stamp's fault
    osslsigncode: bool = True  # osslsigncode judges this the same way


CASES = [
    # A signer valid now.
    Case("valid, no stamp", signed(), True, "now", "none", ""),
    Case("valid, RFC 3161 stamp", signed(stamp="rfc3161"), True, "stamp", "counts", ""),
    Case("valid, counter-signature", signed(stamp="counter"), True, "stamp", "counts", ""),
    Case("valid, counter-signature with a bare RSA digest", signed(stamp="counter-bare"), True, "stamp", "counts", ""),
    Case("valid, a stamp over another digest", grafted(), True, "now", "fault", "imprint is not the digest of this signature"),
    Case("valid, a stamp by an authority without the usage", stamped_by(lambda pki: pki.code_signing("Not an authority")),
         True, "now", "fault", "is no time-stamping authority"),
    Case("valid, a stamp whose chain reaches no root",
         stamped_by(lambda pki: pki.time_stamping("Unknown authority", pki.stranger)), True, "now", "unanchored", ""),
    Case("valid, a counter-signature by its own key", signed(stamp="counter-by-own-key"), True, "now", "fault",
         "made by the signer's own key"),
    Case("valid, a stamp by an authority whose key usage lacks digitalSignature", stamped_without_signatures, True, "now",
         "fault", "is not for signatures (its key usage lacks digitalSignature and nonRepudiation)", osslsigncode=False),
    Case("valid, a stamp by an authority under an intermediate for code signing alone",
         under_intermediate([ExtendedKeyUsageOID.CODE_SIGNING], stamp=True), True, "now", "fault",
         "its issuer CN=Throw-away limited intermediate is not for timeStamping (its extended key usage: codeSigning)",
         osslsigncode=False),
    # A signer that has expired since.
    Case("expired, RFC 3161 stamp while valid", signed(stamp="rfc3161", **EXPIRED), True, "stamp", "counts", ""),
    Case("expired, counter-signature while valid", signed(stamp="counter", **EXPIRED), True, "stamp", "counts", ""),
    # osslsigncode takes no bare digest (Windows does).
    Case("expired, bare-digest counter-signature", signed(stamp="counter-bare", **EXPIRED), True, "stamp", "counts", "",
         osslsigncode=False),
    Case("expired, no stamp", signed(**EXPIRED), False, "now", "none", "has expired"),
    Case("expired, a stamp over another digest", grafted(**EXPIRED), False, "now", "fault", "has expired"),
    Case("expired, a stamp made by its own key", by_own_key, False, "now", "fault", "has expired"),
    Case("expired, a counter-signature by its own key", signed(stamp="counter-by-own-key", **EXPIRED), False, "now",
         "fault", "has expired", osslsigncode=False),
    Case("expired, a stamp by an authority without the usage",
         stamped_by(lambda pki: pki.code_signing("Not an authority"), **EXPIRED), False, "now", "fault", "has expired"),
    # RFC 3161 asks for the usage critical; osslsigncode does not.
    Case("expired, a stamp by an authority whose usage is not critical",
         stamped_by(lambda pki: pki.time_stamping("Lax authority", pki.root, critical=False), **EXPIRED), False, "now",
         "fault", "has expired", osslsigncode=False),
    Case("expired, a stamp whose chain reaches no root",
         stamped_by(lambda pki: pki.time_stamping("Unknown authority", pki.stranger), **EXPIRED), False, "now",
         "unanchored", "has expired"),
    Case("expired, the stamp's intermediate only among the signature's certificates",
         stamped_by(lambda pki: pki.time_stamping("Authority under an intermediate", pki.intermediate),
                    signer_chain=lambda pki: [pki.intermediate.certificate], **EXPIRED),
         False, "now", "unanchored", "has expired"),
    Case("expired, the stamp's intermediate in the stamp",
         stamped_by(lambda pki: pki.time_stamping("Authority under an intermediate", pki.intermediate),
                    chain=lambda pki: [pki.intermediate.certificate], **EXPIRED), True, "stamp", "counts", ""),
    Case("expired, an authority that has expired since its stamp",
         stamped_by(lambda pki: pki.time_stamping("Old authority", pki.root, start=NOW - 900 * DAY, end=NOW - 20 * DAY),
                    **EXPIRED), True, "stamp", "counts", ""),
    # A stamp that counts only where its own signature holds, by an authority of that usage alone.
    Case("expired, an RFC 3161 stamp whose signature value is forged",
         stamped_by(lambda pki: pki.authority, forged="value", **EXPIRED), False, "now", "fault", "has expired"),
    Case("expired, an RFC 3161 stamp whose TSTInfo digest is forged",
         stamped_by(lambda pki: pki.authority, forged="digest", **EXPIRED), False, "now", "fault", "has expired"),
    Case("expired, a counter-signature whose value is forged", signed(stamp="counter", forged="value", **EXPIRED), False,
         "now", "fault", "has expired"),
    Case("expired, a counter-signature whose digest is forged", signed(stamp="counter", forged="digest", **EXPIRED), False,
         "now", "fault", "has expired"),
    Case("expired, a stamp by an authority for time stamping and code signing",
         stamped_by(lambda pki: issue("Authority of two usages", pki.root, [ExtendedKeyUsageOID.TIME_STAMPING,
                                                                            ExtendedKeyUsageOID.CODE_SIGNING], critical=True),
                    **EXPIRED), False, "now", "fault", "has expired", osslsigncode=False),
    Case("stamped before the signer was valid", signed(stamp="rfc3161", start=NOW - 10 * DAY), False, "stamp", "counts",
         "was not valid yet when it was time-stamped"),
    Case("stamped after the signer expired", signed(stamp="rfc3161", at=lambda: NOW - 10 * DAY, **EXPIRED), False,
         "stamp", "counts", "had expired when it was time-stamped"),
    # Other signers.
    Case("not valid yet", signed(start=NOW + 10 * DAY, end=NOW + 100 * DAY, at=lambda: NOW), False, "now", "none",
         "is not valid yet"),
    Case("not for code signing", signed(usage=(ExtendedKeyUsageOID.SERVER_AUTH,)), False, "now", "none",
         "is not for code signing", osslsigncode=False),
    Case("under an intermediate for server authentication alone", under_intermediate([ExtendedKeyUsageOID.SERVER_AUTH]),
         False, "now", "none", "may not sign code: its issuer CN=Throw-away limited intermediate is not for codeSigning "
         "(its extended key usage: serverAuth)", osslsigncode=False),
    Case("under an intermediate for code signing", under_intermediate([ExtendedKeyUsageOID.CODE_SIGNING]), True, "now", "none", ""),
    Case("under an intermediate for any usage", under_intermediate([x509.ObjectIdentifier("2.5.29.37.0")]), True, "now",
         "none", ""),
    Case("not for signatures", signed(signatures=False), False, "now", "none", "lacks digitalSignature",
         osslsigncode=False),
    Case("lifetime signing, valid, stamped", signed(stamp="rfc3161", usage=(ExtendedKeyUsageOID.CODE_SIGNING, LIFETIME)),
         True, "now", "counts", ""),
    Case("lifetime signing, expired, stamped while valid",
         signed(stamp="rfc3161", usage=(ExtendedKeyUsageOID.CODE_SIGNING, LIFETIME), **EXPIRED), False, "now", "counts",
         "has expired", osslsigncode=False),
    # Forged signatures.
    Case("the message digest attribute forged", forged_digest, False, "now", "none", "message digest is not the digest"),
    Case("the signature value forged", lambda pki, folder: signature_value_forged(signed()(pki, folder)), False, "now",
         "none", "signature value is not its signer's key's"),
    Case("the signer named by issuer and serial of another", impostor, False, "now", "none",
         "holds no certificate of its signer"),
    # CMS names a signer by key identifier too, as Windows reads it; osslsigncode reads PKCS#7 1.5.
    Case("the signer named by its key identifier", by_key_identifier, True, "now", "none", "", osslsigncode=False),
    Case("signed with SHA-1", signed(digest="sha1"), False, "now", "none", "digest sha1", osslsigncode=False),
    Case("a byte changed after signing", lambda pki, folder: one_byte_changed(signed()(pki, folder)), False, "now", "none",
         "the file was changed after it was signed"),
    # Left out of the digest, and refused by Windows's check of the certificate table's padding.
    Case("bytes appended after the certificate table", lambda pki, folder: signed()(pki, folder) + b"appended",
         False, "now", "none", "8 bytes follow its certificate table, which no signature covers"),
    Case("bytes appended to a stamped signature", lambda pki, folder: signed(stamp="rfc3161")(pki, folder) + bytes(8),
         False, "stamp", "counts", "8 bytes follow its certificate table"),
]


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_each_situation_is_judged_as_windows_judges_it(case: Case, pki: Pki, tmp_path: Path) -> None:
    exe = case.make(pki, tmp_path)
    judgements = trust.judge_file(exe, chains.Chains(capture, WorkFolder(tmp_path), chains.roots_of(pki.roots, {}, WorkFolder(tmp_path))))
    judgement = judgements[0]
    assert judgement.valid == case.valid, judgement.refusal
    assert judgement.at_stamp == (case.judged == "stamp")
    stamp = judgement.stamp
    state = "none" if stamp is None else "fault" if stamp.fault else "unanchored" if stamp.unanchored else "counts"
    assert state == case.stamp, stamp
    said = judgement.refusal or (stamp.fault if stamp else "")
    assert case.words in said
    # A chain is spoken of as checked only where it was: never for a signature that does not hold.
    checked = judgement.holds and judgement.signer is not None
    assert judgement.chain_words().startswith(("its chain verified up to /", "its chain reaches no root")
                                              if checked else "its chain not checked")
    # README's words say what the file itself holds, and the release's warnings what counts for nothing.
    if state == "fault":
        assert judgement.stamp_words().startswith("not time-stamped (its ")
        assert any("does not hold" in warning for warning in judgement.warnings("launcher.exe"))
    elif state == "none":
        assert judgement.stamp_words() == "not time-stamped"
    else:
        assert judgement.stamp_words().startswith("time-stamped at ")
    if case.osslsigncode:
        ok, _ = osslsigncode_verdict(tmp_path, exe, pki.roots)
        assert ok == case.valid, "osslsigncode judges otherwise"


def test_a_nested_signature_is_judged_on_its_own(pki: Pki, tmp_path: Path) -> None:
    judgements = trust.judge_file(nested_expired(pki, tmp_path), chains.Chains(capture, WorkFolder(tmp_path), chains.roots_of(pki.roots, {}, WorkFolder(tmp_path))))
    assert [each.valid for each in judgements] == [True, False]
    assert "has expired" in judgements[1].refusal
    assert trust.line(judgements, every=True).endswith("(signature 2 of 2)")


@pytest.mark.parametrize("new_root_first", [True, False], ids=["the new root's copy first", "the cross-certificate first"])
def test_a_chain_through_a_cross_certificate_reaches_the_old_root(pki: Pki, tmp_path: Path, new_root_first: bool) -> None:
    """The signature carries the new root's self-signed copy beside the cross-certificate that the
    old root issued it: the path to the old root is there, whatever their order, as Windows finds it."""
    new_root = issue("Throw-away new root", ca=True)
    carried = [new_root.certificate, cross_certified(new_root, pki.root)]
    who = pki.code_signing("Throw-away signer", issuer=new_root)
    # A signature's certificates are a SET, which osslsigncode sorts: each order is put in by hand.
    exe = osslsigncode_sign(tmp_path, UNSIGNED, who, at=THEN)
    exe = with_signer_info(exe, signer_info(exe), carried if new_root_first else carried[::-1])
    judged = trust.judge_file(exe, chains.Chains(capture, WorkFolder(tmp_path), chains.roots_of(pki.roots, {}, WorkFolder(tmp_path))))[0]
    assert judged.valid and not judged.unanchored, judged.unanchored
    assert judged.chain_words() == f"its chain verified up to /CN=Throw-away root, against {pki.roots} (LAUNCHER_SIGN_CA_FILE)"


def test_a_chain_is_judged_against_exactly_the_roots_given(pki: Pki, tmp_path: Path) -> None:
    exe = signed()(pki, tmp_path)
    other = tmp_path / "other-roots.pem"
    other.write_bytes(pem(pki.stranger.certificate))
    judged = trust.judge_file(exe, chains.Chains(capture, WorkFolder(tmp_path), chains.roots_of(other, {}, WorkFolder(tmp_path))))[0]
    assert judged.valid and judged.unanchored
    assert f"{other} (LAUNCHER_SIGN_CA_FILE)" in judged.warnings("launcher.exe")[-1]
    judged = trust.judge_file(exe, chains.Chains(capture, WorkFolder(tmp_path), chains.roots_of(pki.roots, {}, WorkFolder(tmp_path))))[0]
    assert not judged.unanchored and judged.root == "/CN=Throw-away root"
    # OpenSSL's default stores, where a system's roots would be, hold the signer's root: never reached.
    store = tmp_path / "store"
    store.mkdir()
    (store / "root.pem").write_bytes(pem(pki.root.certificate))
    subprocess.run(["openssl", "rehash", str(store)], check=True)

    def with_default_stores(command: Sequence[str]) -> Captured:
        done = subprocess.run(list(command), capture_output=True,
                              env={**os.environ, "SSL_CERT_FILE": str(pki.roots), "SSL_CERT_DIR": str(store)})
        return Captured(done.returncode, done.stdout, done.stderr)
    judged = trust.judge_file(exe, chains.Chains(with_default_stores, WorkFolder(tmp_path), chains.roots_of(other, {}, WorkFolder(tmp_path))))[0]
    assert judged.unanchored


@pytest.mark.parametrize("status, said, reason", [
    (0, b"", ""),
    (2, b"", "openssl verify ended with 2"),
    (2, b"CN = x\nerror 20 at 0 depth lookup: unable to get local issuer certificate\nerror leaf.pem: verification failed\n",
     "error 20 at 0 depth lookup: unable to get local issuer certificate"),
])
def test_openssl_verifys_status_is_the_answer_and_its_words_only_shown(pki: Pki, tmp_path: Path, status: int, said: bytes,
                                                                        reason: str) -> None:
    roots = chains.roots_of(pki.roots, {}, WorkFolder(tmp_path))
    judged = chains.Chains(lambda command: Captured(status, b"", said), WorkFolder(tmp_path), roots)
    assert judged.reason(pki.root.certificate, [], NOW) == reason


@pytest.mark.parametrize("content, words", [(None, "is not there"), (b"", "holds no PEM certificate"),
                                            (b"no certificates here\n", "holds no PEM certificate")])
def test_a_roots_file_that_cannot_serve_is_refused(tmp_path: Path, content: bytes | None, words: str) -> None:
    path = tmp_path / "roots.pem"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(chains.TrustError, match=f"the roots file {path} \\(LAUNCHER_SIGN_CA_FILE\\) {words}"):
        chains.roots_of(path, {}, WorkFolder(tmp_path))


def test_a_roots_file_that_reads_once_is_read_once_and_a_fifo_without_a_writer_does_not_hang(pki: Pki, tmp_path: Path) -> None:
    fifo = tmp_path / "roots.fifo"
    os.mkfifo(fifo)
    with pytest.raises(chains.TrustError, match="holds no PEM certificate"):
        chains.roots_of(fifo, {}, WorkFolder(tmp_path))
    # A shell's <(...): a pipe, whose writer is there from the start.
    read_end, write_end = os.pipe()
    writer = threading.Thread(target=lambda: (os.write(write_end, pki.roots.read_bytes()), os.close(write_end)))
    writer.start()
    try:
        roots = chains.roots_of(Path(f"/proc/self/fd/{read_end}"), {}, WorkFolder(tmp_path))
    finally:
        writer.join()
        os.close(read_end)
    assert roots.file == tmp_path / "roots.pem" and roots.file.read_bytes() == pki.roots.read_bytes()
    exe = signed()(pki, tmp_path)
    assert trust.judge_file(exe, chains.Chains(capture, WorkFolder(tmp_path), roots))[0].valid


def test_a_signature_whose_parts_cannot_be_read_is_refused_in_this_programs_words(pki: Pki, tmp_path: Path) -> None:
    exe = signed()(pki, tmp_path)
    # A nested signature whose value is no ContentInfo at all.
    nested_oid = bytes([0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x04, 0x01])
    garbage = encoded(0x30, nested_oid + encoded(0x31, encoded(0x04, b"not a signature")))
    info = signer_info(exe)
    damaged = cms.SignerInfo.load(encoded(0x30, info.contents + encoded(0xA1, garbage)))
    with pytest.raises(authenticode.SignatureError) as refused:
        trust.judge_file(with_signer_info(exe, damaged), chains.Chains(capture, WorkFolder(tmp_path), chains.roots_of(pki.roots, {}, WorkFolder(tmp_path))))
    assert str(refused.value) == ("its signature cannot be read: a part of it is not what Authenticode's PKCS#7 signed data "
                                  "holds (damaged, or written by something else)")
