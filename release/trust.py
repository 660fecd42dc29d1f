"""The one judgement of a signed launcher.exe, as Windows judges Authenticode (with RFC 3161 and
RFC 5280): whether each signature holds, whether its time stamp counts, the moment its signer's
validity is judged at, whether that signer may sign code then, and whether its chain reaches a
root. Every way of signing and verify-release act on this judgement and write their words from
it; docs/signing.md has its table. The chains are chains.py's to build and check."""

from __future__ import annotations

from dataclasses import dataclass
from datetime import datetime, timezone

from cryptography import x509
from cryptography.x509.oid import ExtendedKeyUsageOID

from release import authenticode
from release.certificates import code_signing_fault, openssl_time, public_key_der, readable_subject, usage_names, usages, validity_fault
from release.chains import Chains

# A digest Windows no longer takes for code signed today; a time stamp may still use SHA-1.
SIGNATURE_DIGESTS = ("sha256", "sha384", "sha512")
STAMP_DIGESTS = ("sha1", "sha256", "sha384", "sha512")
# Microsoft's lifetime-signing usage: the signature ends with the certificate, time stamp or not.
LIFETIME_SIGNING = x509.ObjectIdentifier("1.3.6.1.4.1.311.10.3.13")


def authority_fault(stamp: authenticode.TimeStamp, signer: x509.Certificate | None) -> str:
    """Why the stamp's signer is no time-stamping authority at the stamp's time ("" where it is):
    RFC 3161 asks for the critical extended key usage timeStamping alone; a counter-signer needs
    timeStamping among its usages; neither may be the signer's own key."""
    authority = stamp.signer
    if authority is None:
        return "it holds no certificate of its signer"
    if signer is not None and public_key_der(authority) == public_key_der(signer):
        return "it is made by the signer's own key, not by a time-stamping authority"
    found, critical = usages(authority)
    if stamp.form == "RFC 3161 time stamp" and (found != [ExtendedKeyUsageOID.TIME_STAMPING] or not critical):
        return (f"its signer {readable_subject(authority)} is no time-stamping authority (RFC 3161 asks for the critical "
                f"extended key usage timeStamping alone; it has {usage_names(found or [])}{'' if critical else ', not critical'})")
    if stamp.form == "counter-signature" and (found is None or ExtendedKeyUsageOID.TIME_STAMPING not in found):
        return (f"its signer {readable_subject(authority)} is no time-stamping authority (its extended key usage: "
                f"{usage_names(found or [])})")
    try:
        key_usage = authority.extensions.get_extension_for_class(x509.KeyUsage).value
        if not (key_usage.digital_signature or key_usage.content_commitment):
            return (f"its signer {readable_subject(authority)} is not for signatures (its key usage lacks digitalSignature "
                    "and nonRepudiation)")
    except x509.ExtensionNotFound:
        pass
    if stamp.digest not in STAMP_DIGESTS:
        return f"it uses the digest {stamp.digest}, which is not taken"
    fault = validity_fault(authority, stamp.time, "when it stamped")
    return f"its authority's certificate {fault}" if fault else ""


@dataclass(frozen=True)
class StampJudgement:
    form: authenticode.StampForm
    time: datetime
    fault: str  # why it does not hold, of itself ("" where it does)
    unanchored: str  # why its authority's chain reaches no root at its time ("" where it does)

    @property
    def counts(self) -> bool:
        return not self.fault and not self.unanchored


@dataclass(frozen=True)
class Judgement:
    signer: x509.Certificate | None
    stamp: StampJudgement | None
    lifetime: bool  # the signer has the lifetime-signing usage: a stamp does not extend its validity
    moment: datetime  # when the signer's validity was judged
    at_stamp: bool  # that moment is the stamp's time
    holds: bool  # the file's digest, the message digest and the signature value hold
    refusal: str  # why the signature is not valid, after "the signature of <file>" ("" where it is)
    unanchored: str  # why the signer's chain reaches no root at the moment ("" where it does)
    root: str  # the root it reaches, where it does
    roots: str  # how the roots are named

    @property
    def valid(self) -> bool:
        return not self.refusal

    @property
    def signer_name(self) -> str:
        return readable_subject(self.signer) if self.signer else "a signer whose certificate it does not hold"

    def stamp_words(self) -> str:
        """What the file itself says of its time stamp: what README.txt says, whatever the roots."""
        if self.stamp is None:
            return "not time-stamped"
        if self.stamp.fault:
            return f"not time-stamped (its {self.stamp.form} does not hold: {self.stamp.fault})"
        return f"time-stamped at {openssl_time(self.stamp.time)}"

    def described(self) -> str:
        """signed by <subject>, time-stamped at <time> (or not time-stamped, and why)."""
        return f"signed by {self.signer_name}, {self.stamp_words()}"

    def refused(self, file: str) -> str:
        """Why the signature of the file is not valid, in a sentence."""
        return f"the signature of {file} {self.refusal}"

    def validity(self) -> str:
        """valid, judged at its time stamp / valid now / NOT valid: <why>."""
        if self.refusal:
            return f"NOT valid: it {self.refusal}"
        if self.at_stamp:
            return f"valid, judged at its time stamp ({openssl_time(self.moment)}) for ever"
        return f"valid now ({openssl_time(self.moment)}), judged as of now: it ends with the certificate"

    def chain_words(self) -> str:
        if self.signer is None or not self.holds:
            return "its chain not checked, for the signature does not hold"
        if self.unanchored:
            return f"its chain reaches no root of {self.roots} ({self.unanchored})"
        return f"its chain verified up to {self.root}, against {self.roots}"

    def warnings(self, file: str, without_stamp: str = "") -> list[str]:
        """What a valid signature's release still warns of: the stamp that counts for nothing,
        a signature that ends with its certificate, a chain that reaches no root here. Where the
        file has no stamp, the words given say so (by default, that it has none)."""
        said = []
        stamp = self.stamp
        if stamp and stamp.fault:
            said.append(f"the {stamp.form} of {file} does not hold ({stamp.fault}): it counts for nothing, and the "
                        "certificate is judged as of now")
        elif stamp and stamp.unanchored:
            said.append(f"the {stamp.form} of {file} is by an authority whose chain reaches no root of {self.roots} "
                        f"({stamp.unanchored}): it counts for nothing here, and the certificate is judged as of now; "
                        "where its root is a known one, add it to LAUNCHER_SIGN_CA_FILE")
        elif stamp is None:
            said.append(without_stamp or f"the signature of {file} has no time stamp: it stops being valid when the "
                                         "certificate expires")
        if stamp and self.lifetime:
            said.append(f"the certificate that signed {file} has the lifetime-signing usage: its signature stops being "
                        "valid when the certificate expires, time stamp or not")
        if self.unanchored:
            said.append(f"the signing certificate's chain does not reach a root of {self.roots} ({self.unanchored}): "
                        "Windows trusts the signature only where it knows the root")
        return said


def judge_stamp(stamp: authenticode.TimeStamp, signer: x509.Certificate | None, chains: Chains) -> StampJudgement:
    fault = stamp.fault or authority_fault(stamp, signer)
    unanchored = ""
    others = [each for each in stamp.certificates if each != stamp.signer]
    if not fault and stamp.signer is not None:
        limit = chains.usage_limit(stamp.signer, others, ExtendedKeyUsageOID.TIME_STAMPING)
        fault = f"its signer {readable_subject(stamp.signer)} may not stamp: {limit}" if limit else ""
    if not fault and stamp.signer is not None:
        purpose = "timestampsign" if stamp.form == "RFC 3161 time stamp" else "any"
        unanchored = chains.reason(stamp.signer, others, stamp.time, purpose)
    return StampJudgement(stamp.form, stamp.time, fault, unanchored)


def judge(signature: authenticode.Signature, chains: Chains, now: datetime) -> Judgement:
    """The judgement of one signature (not of those nested in it)."""
    signer = signature.signer
    others = [each for each in signature.certificates if each != signer]
    stamp = judge_stamp(signature.time_stamp, signer, chains) if signature.time_stamp else None
    found, _ = usages(signer) if signer else (None, False)
    lifetime = found is not None and LIFETIME_SIGNING in found
    at_stamp = bool(stamp and stamp.counts and not lifetime)
    moment = stamp.time if stamp and at_stamp else now
    when = f"when it was time-stamped, at {openssl_time(moment)}" if at_stamp else ""
    refusal = ""
    if signature.fault:
        refusal = f"does not hold: {signature.fault}"
    elif signer is None:
        refusal = "holds no certificate of its signer"
    elif any(digest not in SIGNATURE_DIGESTS for digest in signature.digests):
        refusal = f"uses the digest {'/'.join(signature.digests)}, which Windows no longer takes for code: sign with SHA-256"
    else:
        fault = code_signing_fault(signer, moment, when)
        limit = "" if fault else chains.usage_limit(signer, others, ExtendedKeyUsageOID.CODE_SIGNING)
        refusal = f"is by a certificate that {fault}" if fault else f"is by a certificate that may not sign code: {limit}" if limit else ""
    unanchored, root = "", ""
    if signer is not None and not signature.fault:
        unanchored = chains.reason(signer, others, moment)
        root = "" if unanchored else chains.root(signer, others)
    return Judgement(signer, stamp, lifetime, moment, at_stamp, not signature.fault, refusal, unanchored, root,
                     chains.roots.named)


def judge_file(data: bytes, chains: Chains, now: datetime | None = None) -> list[Judgement]:
    """Each signature of the file, the nested ones after the one they are nested in, judged at
    one moment; none of an unsigned file. Raises pe.PEError or authenticode.SignatureError for a
    file it cannot read."""
    moment = now or datetime.now(timezone.utc)
    return [judge(signature, chains, moment) for signature in authenticode.signatures(data)]


def line(judgements: list[Judgement], every: bool = False) -> str:
    """What README.txt says of the exe's signature ("not signed" without one); every signer of a
    nested signature too, where asked."""
    if not judgements:
        return "not signed"
    if not every or len(judgements) == 1:
        return judgements[0].described()
    return "; ".join(f"{each.described()} (signature {index} of {len(judgements)})" for index, each in enumerate(judgements, 1))
