"""PKCS#11 URIs as RFC 7512 has them: what the release takes of LAUNCHER_SIGN_KEY, and what it refuses."""

import pytest

from release import pkcs11_uri
from release.pkcs11_uri import UriError


@pytest.mark.parametrize("uri, path, query", [
    ("pkcs11:token=release%20token;object=signer;type=private",
     {"token": b"release token", "object": b"signer", "type": b"private"}, {}),
    ("pkcs11:id=%01%FF;type=private", {"id": b"\x01\xff", "type": b"private"}, {}),
    ("pkcs11:object=%E7%BD%B2%E5%90%8D", {"object": "署名".encode()}, {}),
    ("pkcs11:serial=cacf;model=SoftHSM%20v2;manufacturer=SoftHSM%20project",
     {"serial": b"cacf", "model": b"SoftHSM v2", "manufacturer": b"SoftHSM project"}, {}),
    # A label that merely holds the letters of a PIN attribute is a label.
    ("pkcs11:object=spin-value;type=private", {"object": b"spin-value", "type": b"private"}, {}),
    ("pkcs11:object=a;x-vendor=1?module-name=opensc", {"object": b"a", "x-vendor": b"1"}, {"module-name": b"opensc"}),
    ("pkcs11:", {}, {}),
    ("pkcs11:object=k?", {"object": b"k"}, {}),  # an empty query, as an empty path, is one
])
def test_attributes_are_read_with_their_escapes_decoded(uri: str, path: dict[str, bytes], query: dict[str, bytes]) -> None:
    parsed = pkcs11_uri.parse(uri)
    assert (parsed.path, parsed.query) == (path, query)
    assert not pkcs11_uri.carries_pin(parsed)


@pytest.mark.parametrize("uri", [
    "pkcs11:token=t;object=k?pin-value=1234",
    "pkcs11:token=t;object=k?pin-source=file:/etc/pin",
    "pkcs11:token=t;pin-value=1234",
])
def test_a_pin_is_found_as_an_attribute_in_the_query_or_the_path(uri: str) -> None:
    assert pkcs11_uri.carries_pin(pkcs11_uri.parse(uri))


@pytest.mark.parametrize("uri, words", [
    ("token=t", "no pkcs11: URI"),
    ("PKCS11:token=t", "no pkcs11: URI"),
    ("pkcs11:token=t;token=u", "gives the attribute token twice"),
    ("pkcs11:label=t", "\"label\", which RFC 7512 does not define"),
    ("pkcs11:token", "no name=value"),
    ("pkcs11:object=50%", "no %XX escape"),
    ("pkcs11:object=%zz", "no %XX escape"),
    ("pkcs11:type=key", "none of private, public, cert"),
    # Every attribute is name=value: a separator too many is refused, not passed over.
    ("pkcs11:token=t;;object=k", "its path holds \"\", which is no name=value"),
    ("pkcs11:token=t;", "its path holds \"\", which is no name=value"),
    ("pkcs11:;token=t", "its path holds \"\", which is no name=value"),
    ("pkcs11:object=k?module-name=x&&", "its query holds \"\", which is no name=value"),
])
def test_a_uri_of_a_wrong_form_is_refused_in_its_own_words(uri: str, words: str) -> None:
    with pytest.raises(UriError, match=words):
        pkcs11_uri.parse(uri)


TOKEN = {"token": "release token", "manufacturer": "SoftHSM project", "serial": "cacfbff85eccc45d", "model": "SoftHSM v2",
         "library-manufacturer": "SoftHSM", "slot-id": "1590477917"}


@pytest.mark.parametrize("uri, matches", [
    ("pkcs11:token=release%20token;object=signer", True),
    ("pkcs11:serial=cacfbff85eccc45d", True),
    ("pkcs11:id=%01", True),  # names no token: every token matches
    ("pkcs11:token=release%20token;serial=0000", False),
    ("pkcs11:token=release", False),
    ("pkcs11:library-manufacturer=OpenSC", False),
    ("pkcs11:slot-id=1590477917;token=release%20token", True),
])
def test_a_token_matches_only_what_the_uri_names_of_tokens(uri: str, matches: bool) -> None:
    assert pkcs11_uri.token_matches(pkcs11_uri.parse(uri), TOKEN) is matches


@pytest.mark.parametrize("uri, named", [
    ("pkcs11:object=k?module-name=x", ["module-name"]),
    ("pkcs11:object=k?module-path=/usr/lib/x.so&module-name=x", ["module-name", "module-path"]),
    ("pkcs11:object=k", []),
])
def test_a_module_the_uri_names_of_its_own_is_found(uri: str, named: list[str]) -> None:
    assert pkcs11_uri.names_module(pkcs11_uri.parse(uri)) == named
