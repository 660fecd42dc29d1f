"""The check of a key on a token, through the vendor's PKCS#11 module (python3-pykcs11), run as a
step of its own: a module that hangs in C_Login then holds a process that the run ends, not the
run itself. It loads the module as a module, finds the one token the URI names, logs in once,
finds the one private key the URI names and reads its public key and the token's certificate
of its id. It writes one JSON object into the file it is given: what it found, or the failure in
the release's words (the module's own messages go to its output, which the run shows)."""

from __future__ import annotations

import base64
import json
from pathlib import Path
from typing import Any, cast

import PyKCS11
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from asn1crypto import core, keys

from release import pkcs11_uri
from release.secret_files import SecretError, read_secret

LOGIN_FAILURES = {
    "CKR_PIN_INCORRECT": "the PIN in {pin_file} (LAUNCHER_SIGN_PIN_FILE) does not open the token of {uri}; it was tried "
                         "once, and is not tried again: a token locks itself after a few wrong PINs",
    "CKR_PIN_LOCKED": "the token of {uri} is locked (CKR_PIN_LOCKED): too many wrong PINs were tried; its security "
                      "officer can unlock it",
    "CKR_PIN_EXPIRED": "the PIN in {pin_file} (LAUNCHER_SIGN_PIN_FILE) has expired (CKR_PIN_EXPIRED): set a new one "
                       "with the token's own tools",
    "CKR_PIN_LEN_RANGE": "the PIN in {pin_file} (LAUNCHER_SIGN_PIN_FILE) is not of a length the token of {uri} takes "
                         "(CKR_PIN_LEN_RANGE); it was tried once",
    "CKR_USER_PIN_NOT_INITIALIZED": "the token of {uri} has no user PIN yet (CKR_USER_PIN_NOT_INITIALIZED): set one "
                                    "with the token's own tools",
    "CKR_TOKEN_NOT_PRESENT": "the token of {uri} went away during the check (CKR_TOKEN_NOT_PRESENT)",
}


class CheckFailed(Exception):
    pass


def described(token: Any, slot: Any, library: Any, slot_id: int) -> dict[str, str]:
    """A token as the URI's attributes name it, the blanks that fill its fields left out."""
    version = library.libraryVersion
    return {"token": token.label.rstrip(), "manufacturer": token.manufacturerID.rstrip(),
            "serial": token.serialNumber.rstrip(), "model": token.model.rstrip(),
            "library-manufacturer": library.manufacturerID.rstrip(),
            "library-description": library.libraryDescription.rstrip(),
            "library-version": f"{version[0]}.{version[1]}" if isinstance(version, tuple) else str(version),
            "slot-description": slot.slotDescription.rstrip(), "slot-manufacturer": slot.manufacturerID.rstrip(),
            "slot-id": str(slot_id)}


def public_key_der(session: Any, key: Any, key_id: bytes) -> bytes:
    """The public key of the private key: RSA's from its modulus and exponent, else that of the
    public key object of its id."""
    key_type, = session.getAttributeValue(key, [PyKCS11.CKA_KEY_TYPE])
    if key_type == PyKCS11.CKK_RSA:
        modulus, exponent = session.getAttributeValue(key, [PyKCS11.CKA_MODULUS, PyKCS11.CKA_PUBLIC_EXPONENT])
        public: rsa.RSAPublicKey | ec.EllipticCurvePublicKey = rsa.RSAPublicNumbers(
            int.from_bytes(bytes(exponent), "big"), int.from_bytes(bytes(modulus), "big")).public_key()
    elif key_type == PyKCS11.CKK_EC:
        found = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PUBLIC_KEY), (PyKCS11.CKA_ID, tuple(key_id))])
        if len(found) != 1:
            raise CheckFailed("the token holds no public key of the private key's id, to compare its certificate with")
        parameters, point = session.getAttributeValue(found[0], [PyKCS11.CKA_EC_PARAMS, PyKCS11.CKA_EC_POINT])
        oid = x509.ObjectIdentifier(keys.ECDomainParameters.load(bytes(parameters)).chosen.dotted)
        curve = cast("type[ec.EllipticCurve]", ec.get_curve_for_oid(oid))  # a class, whatever its stub says
        public = ec.EllipticCurvePublicKey.from_encoded_point(curve(), core.OctetString.load(bytes(point)).native)
    else:
        raise CheckFailed("the private key is neither an RSA nor an EC key")
    return public.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def check(module: str, text: str, pin_file: Path, certificate_wanted: bool) -> dict[str, Any]:
    uri = pkcs11_uri.parse(text)
    library = PyKCS11.PyKCS11Lib()
    try:
        library.load(module)
    except PyKCS11.PyKCS11Error as error:
        raise CheckFailed(f"the PKCS#11 module {module} (LAUNCHER_SIGN_PKCS11_MODULE) cannot be loaded as a PKCS#11 "
                          f"module ({error})") from None
    information = library.getInfo()
    tokens = []
    for slot in library.getSlotList(tokenPresent=True):
        token = library.getTokenInfo(slot)
        if token.flags & PyKCS11.CKF_TOKEN_INITIALIZED:
            tokens.append((slot, described(token, library.getSlotInfo(slot), information, slot)))
    matching = sorted(((slot, token) for slot, token in tokens if pkcs11_uri.token_matches(uri, token)),
                      key=lambda found: (found[1]["token"], found[1]["serial"]))
    if not matching:
        there = ", ".join(f"\"{label}\"" for label in sorted({token["token"] for _, token in tokens})) or "none"
        raise CheckFailed(f"no token of {module} matches LAUNCHER_SIGN_KEY ({text}); the tokens there: {there}")
    if len(matching) > 1:
        named = ", ".join(f"\"{token['token']}\" (serial={token['serial']})" for _, token in matching)
        raise CheckFailed(f"{len(matching)} tokens of {module} match LAUNCHER_SIGN_KEY ({text}): {named}; name the one "
                          "to sign with by its serial= too")
    pin = read_secret(pin_file, "PIN", "LAUNCHER_SIGN_PIN_FILE", may_be_empty=False)
    session = library.openSession(matching[0][0], PyKCS11.CKF_SERIAL_SESSION)
    try:
        # The one login: a wrong PIN is not tried again. Its bytes as the file holds them, as
        # osslsigncode hands them over, whatever text they are.
        session.login(pin)
    except PyKCS11.PyKCS11Error as error:
        name = PyKCS11.CKR.get(error.value, str(error.value))
        if name != "CKR_USER_ALREADY_LOGGED_IN":
            words = LOGIN_FAILURES.get(name, "the token of {uri} refused the login (" + str(name) + ")")
            raise CheckFailed(words.format(pin_file=pin_file, uri=text)) from None
    template = [(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY)]
    if uri.text("object") is not None:
        template.append((PyKCS11.CKA_LABEL, uri.text("object")))
    if "id" in uri.path:
        template.append((PyKCS11.CKA_ID, tuple(uri.path["id"])))
    found = session.findObjects(template)
    if not found:
        raise CheckFailed(f"no private key on the token matches LAUNCHER_SIGN_KEY ({text})")
    if len(found) > 1:
        raise CheckFailed(f"{len(found)} private keys on the token match LAUNCHER_SIGN_KEY ({text}): name the one "
                          "to sign with by its id= or object=")
    key_id, label = session.getAttributeValue(found[0], [PyKCS11.CKA_ID, PyKCS11.CKA_LABEL])
    key_id = bytes(key_id or ())
    result: dict[str, Any] = {"public_key": base64.b64encode(public_key_der(session, found[0], key_id)).decode(),
                              "key_id": key_id.hex(), "key_label": label or ""}
    if certificate_wanted:
        # The certificate of the key found, by its id (or its label where it has none), on its own token.
        selector = (PyKCS11.CKA_ID, tuple(key_id)) if key_id else (PyKCS11.CKA_LABEL, label)
        certificates = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_CERTIFICATE), selector])
        if certificates:
            value, = session.getAttributeValue(certificates[0], [PyKCS11.CKA_VALUE])
            result["certificate"] = base64.b64encode(bytes(value)).decode()
    session.logout()
    session.closeSession()
    return result


def main(arguments: list[str]) -> int:
    module, uri, pin_file, wanted, result_file = arguments
    try:
        result = check(module, uri, Path(pin_file), wanted == "certificate")
    except (CheckFailed, pkcs11_uri.UriError, SecretError) as failure:
        result = {"failure": str(failure)}
    except PyKCS11.PyKCS11Error as error:
        result = {"failure": f"the private key {uri} (LAUNCHER_SIGN_KEY) cannot be read from {module} ({error})"}
    Path(result_file).write_text(json.dumps(result), encoding="utf-8")
    return 0
