"""A small PE32 file made byte by byte: headers, a .text and a .rsrc section, and a certificate
table where asked; and a version resource's String structure."""

import struct


def pe_file(text: bytes = b"\x90" * 512, resources: bytes = b"\0" * 512, certificate: bytes = b"") -> bytes:
    headers_size = 0x200
    header = bytearray(headers_size)
    header[:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x80)
    header[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", header, 0x84, 0x14C, 2, 0, 0, 0, 224, 0x102)
    optional = 0x98
    struct.pack_into("<H", header, optional, 0x10B)
    struct.pack_into("<I", header, optional + 60, headers_size)
    struct.pack_into("<I", header, optional + 64, 0x1234)  # the checksum
    struct.pack_into("<I", header, optional + 92, 16)  # data directories
    sections = optional + 224
    layout = [(b".text", text, headers_size), (b".rsrc", resources, headers_size + len(text))]
    for index, (name, data, start) in enumerate(layout):
        struct.pack_into("<8sIIII", header, sections + 40 * index, name, len(data), 0x1000 * (index + 1), len(data), start)
    body = bytes(header) + text + resources
    if certificate:
        entry = struct.pack("<IHH", 8 + len(certificate), 0x200, 2) + certificate
        entry += b"\0" * (-len(entry) % 8)
        struct.pack_into("<II", header, optional + 96 + 4 * 8, len(body), len(entry))
        body = bytes(header) + text + resources + entry
    return body


CHECKSUM_OFFSET = 0x98 + 64


def version_string(key: str, value: str) -> bytes:
    """A String of a version resource: its lengths, type 1 (text), key, padding, value."""
    encoded_key = (key + "\0").encode("utf-16-le")
    encoded_value = (value + "\0").encode("utf-16-le")
    padding = b"\0" * (-(6 + len(encoded_key)) % 4)
    return struct.pack("<HHH", 6 + len(encoded_key) + len(padding) + len(encoded_value), len(value) + 1, 1) + \
        encoded_key + padding + encoded_value
