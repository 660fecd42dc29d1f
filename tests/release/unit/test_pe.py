"""The parts of a PE file, and the first difference of a file from the build."""

import pytest

from pe_fixture import CHECKSUM_OFFSET, pe_file, version_string
from release import pe

BUILD = pe_file()


def changed(data: bytes, offset: int) -> bytes:
    return data[:offset] + bytes([data[offset] ^ 0xFF]) + data[offset + 1:]


@pytest.mark.parametrize("file, first", [
    (BUILD, None),
    (changed(BUILD, CHECKSUM_OFFSET), None),  # signtool may set the checksum
    (changed(BUILD, CHECKSUM_OFFSET + 3), None),
    (changed(BUILD, CHECKSUM_OFFSET - 1), CHECKSUM_OFFSET - 1),  # a byte beside it counts
    (changed(BUILD, CHECKSUM_OFFSET + 4), CHECKSUM_OFFSET + 4),
    (changed(BUILD, 0x200 + 100), 0x200 + 100),
    (changed(BUILD, len(BUILD) - 1), len(BUILD) - 1),
    (BUILD + b"\0", len(BUILD)),  # longer, with the same leading bytes: not the build
    (BUILD[:-1], len(BUILD) - 1),  # shorter
    (changed(BUILD, 5000 % len(BUILD)) + b"x", 5000 % len(BUILD)),
])
def test_the_first_difference_leaves_out_the_checksum_only(file: bytes, first: int | None) -> None:
    assert pe.first_difference(file, BUILD) == first


@pytest.mark.parametrize("offset, part", [(0x10, "the headers"), (0x200, ".text"), (0x3FF, ".text"),
                                          (0x400, ".rsrc"), (0x5FF, ".rsrc"), (0x600, "no section (past them)")])
def test_an_offset_is_told_by_the_part_it_lies_in(offset: int, part: str) -> None:
    assert pe.part_at(BUILD, offset) == part


def test_the_certificate_table_is_found_and_left_out_of_the_digest() -> None:
    signed = pe_file(certificate=b"PKCS7 DATA")
    where = pe.layout(signed)
    assert pe.certificate_entries(signed, where) == [b"PKCS7 DATA"]
    digested = b"".join(pe.image_parts(signed, where))
    assert len(digested) == where.table_offset - 4 - 8
    assert pe.layout(BUILD).table_offset == 0 and pe.certificate_entries(BUILD, pe.layout(BUILD)) == []


@pytest.mark.parametrize("data, words", [
    (b"not a program", "does not begin with MZ"),
    (BUILD[:0x90], "its headers end early"),
    (BUILD[:0x80] + b"NE\0\0" + BUILD[0x84:], "no PE header"),
])
def test_what_is_no_pe_file_is_said_so(data: bytes, words: str) -> None:
    with pytest.raises(pe.PEError, match=words):
        pe.layout(data)


def test_the_version_resource_gives_its_values() -> None:
    exe = b"MZ" + b"\0" * 30 + version_string("SourceCommit", "0123abc") + version_string("URL", "https://example.org/é")
    assert pe.version_string(exe, "SourceCommit") == "0123abc"
    assert pe.version_string(exe, "URL") == "https://example.org/é"
    assert pe.version_string(exe, "ProductName") == ""
