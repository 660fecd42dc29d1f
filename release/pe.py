"""What is read from a PE file: the parts that Authenticode and a comparison of builds need (the
checksum, the certificate table, the sections), the first difference of two builds, the DLLs it
imports, and the values of its manifest and version resource."""

from __future__ import annotations

import re
import struct
from dataclasses import dataclass

PE32, PE32_PLUS = 0x10B, 0x20B
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002


class PEError(Exception):
    """The file is no PE file, or one whose headers do not hold together."""


@dataclass
class Section:
    name: str
    start: int  # in the file
    size: int
    address: int  # its relative virtual address, where it is loaded


@dataclass
class Layout:
    checksum_offset: int  # of the 4-byte PE checksum, which Authenticode's digest leaves out
    security_entry_offset: int  # of the 8-byte data directory entry of the certificate table
    table_offset: int  # of the certificate table (0 where there is none)
    table_size: int
    headers_size: int
    sections: list[Section]
    imports_address: int  # of the import directory (0 where there is none)


def layout(data: bytes) -> Layout:
    try:
        if data[:2] != b"MZ":
            raise PEError("it does not begin with MZ")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PEError("it has no PE header")
        sections_count, = struct.unpack_from("<H", data, pe + 6)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        if magic not in (PE32, PE32_PLUS):
            raise PEError(f"its optional header is of no kind known ({magic:#x})")
        headers_size, = struct.unpack_from("<I", data, optional + 60)
        directories = optional + (96 if magic == PE32 else 112)
        directory_count, = struct.unpack_from("<I", data, directories - 4)
        if directory_count < 5:
            raise PEError("it has no certificate table entry")
        security = directories + 4 * 8
        table_offset, table_size = struct.unpack_from("<II", data, security)
        imports_address, = struct.unpack_from("<I", data, directories + 8)
        sections = []
        for index in range(sections_count):
            entry = optional + optional_size + 40 * index
            name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
            address, = struct.unpack_from("<I", data, entry + 12)
            raw_size, raw_start = struct.unpack_from("<II", data, entry + 16)
            sections.append(Section(name, raw_start, raw_size, address))
    except struct.error:
        raise PEError("its headers end early") from None
    if table_offset and (table_offset + table_size > len(data) or table_offset < headers_size):
        raise PEError("its certificate table lies outside the file")
    return Layout(optional + 64, security, table_offset, table_size, headers_size, sections, imports_address)


def certificate_entries(data: bytes, where: Layout) -> list[bytes]:
    """The PKCS#7 signed data of each entry of the certificate table (each aligned to 8 bytes)."""
    entries = []
    offset, end = where.table_offset, where.table_offset + where.table_size
    while where.table_offset and offset + 8 <= end:
        length, _, certificate_type = struct.unpack_from("<IHH", data, offset)
        if length < 8 or offset + length > end:
            raise PEError("its certificate table holds an entry of a wrong length")
        if certificate_type == WIN_CERT_TYPE_PKCS_SIGNED_DATA:
            entries.append(data[offset + 8:offset + length])
        offset += (length + 7) // 8 * 8
    return entries


def after_certificate_table(data: bytes, where: Layout) -> int:
    """How many bytes of the file follow its certificate table, which ends a signed file."""
    return len(data) - (where.table_offset + where.table_size) if where.table_offset else 0


def image_parts(data: bytes, where: Layout) -> list[bytes]:
    """What Authenticode's digest covers: the file up to its certificate table, less the checksum
    and the table's directory entry."""
    end = where.table_offset or len(data)
    return [data[:where.checksum_offset], data[where.checksum_offset + 4:where.security_entry_offset],
            data[where.security_entry_offset + 8:end]]


def first_difference(file: bytes, build: bytes) -> int | None:
    """The first offset at which the file differs from the build, the build's PE checksum left
    out (signtool may set it, and Authenticode's digest leaves it out); the shorter one's end
    where one is the other's beginning; None where they are the same."""
    try:
        checksum = layout(build).checksum_offset
    except PEError:
        checksum = -8
    common = min(len(file), len(build))
    for chunk in range(0, common, 4096):
        if file[chunk:chunk + 4096] == build[chunk:chunk + 4096]:
            continue
        for offset in range(chunk, min(chunk + 4096, common)):
            if file[offset] != build[offset] and not checksum <= offset < checksum + 4:
                return offset
    return None if len(file) == len(build) else common


def part_at(data: bytes, offset: int) -> str:
    """Which part of the PE file an offset lies in: a section's name, the headers, or neither."""
    try:
        where = layout(data)
    except PEError:
        return "a file that is no PE file"
    for section in where.sections:
        if section.start <= offset < section.start + section.size:
            return section.name
    if offset < where.headers_size:
        return "the headers"
    return "no section (past them)"


def file_offset(where: Layout, address: int) -> int:
    """Where in the file a relative virtual address lies."""
    for section in where.sections:
        if section.address <= address < section.address + section.size:
            return section.start + address - section.address
    raise PEError(f"its address {address:#x} lies in no section")


def imported_dlls(data: bytes) -> list[str]:
    """The names of the DLLs the import directory names, in its order."""
    where = layout(data)
    names = []
    at = file_offset(where, where.imports_address) if where.imports_address else -1
    try:
        while at >= 0:
            name_address, = struct.unpack_from("<I", data, at + 12)
            if not name_address:
                break
            start = file_offset(where, name_address)
            names.append(data[start:data.index(b"\0", start)].decode("ascii", "replace"))
            at += 20
    except (struct.error, ValueError):
        raise PEError("its import directory ends early") from None
    return names


def manifest_level(exe: bytes) -> str:
    """The execution level that the exe's manifest asks for ("" where it has none)."""
    found = re.search(rb'requestedExecutionLevel level="([A-Za-z]*)"', exe)
    return found.group(1).decode() if found else ""


def version_string(exe: bytes, name: str) -> str:
    """A value of the exe's version resource: the String structure of that key (UTF-16), its
    value after the key, aligned to 4 bytes; "" where it has none."""
    key = (name + "\0").encode("utf-16-le")
    at = exe.find(key)
    while at >= 6:
        length, value_length, value_type = struct.unpack_from("<HHH", exe, at - 6)
        if value_type == 1 and length >= 6 + len(key):
            start = at + len(key)
            start += (-(start - (at - 6))) % 4
            value = exe[start:start + 2 * value_length].decode("utf-16-le", "replace")
            return value.split("\0")[0]
        at = exe.find(key, at + 2)
    return ""
