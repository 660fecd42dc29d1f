"""PKCS#11 URIs as RFC 7512 defines them: the path's attributes select a token and an object,
the query's say how to get a PIN or a module. Pure functions."""

from __future__ import annotations

import re
from dataclasses import dataclass, field

TOKEN_ATTRIBUTES = ("token", "manufacturer", "serial", "model")
LIBRARY_ATTRIBUTES = ("library-manufacturer", "library-description", "library-version")
SLOT_ATTRIBUTES = ("slot-description", "slot-manufacturer", "slot-id")
OBJECT_ATTRIBUTES = ("object", "id", "type")
PATH_ATTRIBUTES = TOKEN_ATTRIBUTES + LIBRARY_ATTRIBUTES + SLOT_ATTRIBUTES + OBJECT_ATTRIBUTES
QUERY_ATTRIBUTES = ("pin-source", "pin-value", "module-name", "module-path")
PIN_ATTRIBUTES = ("pin-source", "pin-value")
MODULE_ATTRIBUTES = ("module-name", "module-path")
TYPES = ("private", "public", "cert", "secret-key", "data")


class UriError(Exception):
    """What is wrong with the URI, in the words the run fails with."""


@dataclass
class Pkcs11Uri:
    path: dict[str, bytes] = field(default_factory=dict)
    query: dict[str, bytes] = field(default_factory=dict)

    def text(self, name: str) -> str | None:
        """An attribute's value as text (UTF-8), None where the URI has none."""
        value = self.path.get(name)
        return None if value is None else value.decode("utf-8", "replace")


def unescaped(value: str, name: str) -> bytes:
    """A value with its %XX escapes decoded to the bytes they stand for."""
    if re.search(r"%(?![0-9A-Fa-f]{2})", value):
        raise UriError(f"its attribute {name} has a % that is no %XX escape")
    return re.sub(rb"%([0-9A-Fa-f]{2})", lambda found: bytes([int(found.group(1), 16)]), value.encode("utf-8"))


def attributes(part: str, separator: str, known: tuple[str, ...], where: str) -> dict[str, bytes]:
    found: dict[str, bytes] = {}
    # RFC 7512: attributes one after the other, each name=value; none empty but an empty part.
    for item in part.split(separator) if part else []:
        name, equals, value = item.partition("=")
        if not equals:
            raise UriError(f"its {where} holds \"{item}\", which is no name=value")
        if name not in known and not name.startswith("x-"):
            raise UriError(f"its {where} names the attribute \"{name}\", which RFC 7512 does not define")
        if name in found:
            raise UriError(f"it gives the attribute {name} twice")
        found[name] = unescaped(value, name)
    return found


def parse(uri: str) -> Pkcs11Uri:
    """The URI's attributes; a URI of a wrong form is refused."""
    if not uri.startswith("pkcs11:"):
        raise UriError("it is no pkcs11: URI")
    path, _, query = uri[len("pkcs11:"):].partition("?")
    known = PATH_ATTRIBUTES + QUERY_ATTRIBUTES  # a PIN in the path is still a PIN
    parsed = Pkcs11Uri(attributes(path, ";", known, "path"), attributes(query, "&", known, "query"))
    object_type = parsed.path.get("type")
    if object_type is not None and object_type.decode("utf-8", "replace") not in TYPES:
        raise UriError(f"its type is \"{object_type.decode('utf-8', 'replace')}\", which is none of {', '.join(TYPES)}")
    return parsed


def carries_pin(uri: Pkcs11Uri) -> bool:
    return any(name in uri.query or name in uri.path for name in PIN_ATTRIBUTES)


def names_module(uri: Pkcs11Uri) -> list[str]:
    """The attributes by which the URI names a module of its own."""
    return [name for name in MODULE_ATTRIBUTES if name in uri.query or name in uri.path]


def token_matches(uri: Pkcs11Uri, token: dict[str, str]) -> bool:
    """Whether a token (its label as "token", manufacturer, serial and model, blanks at the end
    of the fields left out), its slot and library are the ones the URI's attributes name."""
    return all(token.get(name) == value.decode("utf-8", "replace") for name, value in uri.path.items()
               if name in TOKEN_ATTRIBUTES + LIBRARY_ATTRIBUTES + SLOT_ATTRIBUTES)
