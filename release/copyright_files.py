"""A Debian package's copyright file (/usr/share/doc/<package>/copyright) read for the parts of
it that went into the exe: in the machine-readable format (DEP-5), the paragraph that covers a
part's source, or every one that may, never fewer; for a file in no such format, a reading of it
kept here, which holds only while the sentence it rests on is in the file."""

from __future__ import annotations

import functools
import re
from dataclasses import dataclass, field
from pathlib import Path, PurePosixPath
from typing import NamedTuple

from release.linked_parts import Part, PartsUnknown

DOC_ROOT = Path("/usr/share/doc")
FORMAT = re.compile(r"https?://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/?")
# Debian's short names and their SPDX identifiers, where they differ or are the same; any other
# name is a licence SPDX does not list, a LicenseRef- of its own.
SPDX_IDS = {"expat": "MIT", "Expat": "MIT", "MIT": "MIT", "ISC": "ISC", "ZPL-2.1": "ZPL-2.1", "Zlib": "Zlib", "zlib": "Zlib",
            "BSD-2-clause": "BSD-2-Clause", "BSD-3-clause": "BSD-3-Clause", "Apache-2.0": "Apache-2.0",
            "GPL-2": "GPL-2.0-only", "GPL-2+": "GPL-2.0-or-later", "GPL-3": "GPL-3.0-only", "GPL-3+": "GPL-3.0-or-later",
            "LGPL-2": "LGPL-2.0-only", "LGPL-2+": "LGPL-2.0-or-later", "LGPL-2.1": "LGPL-2.1-only", "LGPL-2.1+": "LGPL-2.1-or-later",
            "LGPL-3": "LGPL-3.0-only", "LGPL-3+": "LGPL-3.0-or-later"}


class Reading(NamedTuple):
    """What a copyright file in no machine-readable format says of some of its package's files."""
    packages: str  # a pattern of the packages' names
    files: str  # a pattern of the parts' paths
    licence: str  # SPDX
    rests_on: str  # the file's own sentence, spaces aside


READINGS = (
    Reading(r"gcc-mingw-w64-.*", r"/usr/lib/gcc/[^/]+/[^/]+/(libgcc|libgcc_eh|crtbegin|crtend|libssp|libstdc\+\+|libatomic|libgomp)\.[ao]",
            "GPL-3.0-or-later WITH GCC-exception-3.1",
            "The following runtime libraries are licensed under the terms of the GNU General Public License (v3 or later) "
            "with version 3.1 of the GCC Runtime Library Exception (included in this file): - libgcc (libgcc/, gcc/libgcc2.[ch], "
            "gcc/unwind*, gcc/gthr*, gcc/coretypes.h, gcc/crtstuff.c,"),
)


@dataclass
class Paragraph:
    fields: dict[str, str]

    def value(self, name: str) -> str:
        return self.fields.get(name.lower(), "")

    def licence(self) -> tuple[str, str]:
        """The licence's name as the file gives it, and the text it gives with it ("" for none)."""
        name, _, text = self.value("License").partition("\n")
        return name.strip(), text


def paragraphs(text: str) -> list[Paragraph]:
    """The file's paragraphs, each field's value as written: a continuation line without its first
    space, " ." an empty line."""
    found = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields: dict[str, str] = {}
        name = ""
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + ("" if line.strip() == "." else line[1:])
            elif ":" in line:
                name, _, value = line.partition(":")
                name = name.strip().lower()
                fields[name] = value.strip()
        found.append(Paragraph(fields))
    return found


@functools.cache  # each pattern is asked of every part
def pattern_regex(pattern: str) -> re.Pattern[str]:
    """A Files: pattern: * any characters, / among them; ? one; a backslash escapes."""
    out, escaped = "", False
    for char in pattern:
        if escaped:
            out, escaped = out + re.escape(char), False
        elif char == "\\":
            escaped = True
        else:
            out += ".*" if char == "*" else "." if char == "?" else re.escape(char)
    return re.compile(out)


@dataclass
class CopyrightFile:
    package: str
    text: str
    paragraphs: list[Paragraph] = field(default_factory=list)  # none where it is in no machine-readable format

    def covering(self, part: Part, siblings_folder: str) -> list[Paragraph]:
        """The paragraphs that cover the part: where its source is known, the last whose pattern
        matches it; else each that may match a source of its name in the folder its package's other
        parts come from (the whole tree where they tell none)."""
        files = [each for each in self.paragraphs if each.value("Files")]
        if part.source:
            matching = [each for each in files if any(pattern_regex(pattern).fullmatch(part.source)
                                                      for pattern in each.value("Files").split())]
            return matching[-1:]
        stems = source_stems(part.input.member or PurePosixPath(part.input.path).name)
        return [each for each in files if any(may_cover(pattern, stems, siblings_folder) for pattern in each.value("Files").split())]

    def text_of(self, name: str) -> str:
        """A licence's text: given with a Files paragraph, or in a paragraph of its own."""
        for each in self.paragraphs:
            named, text = each.licence()
            if named == name and text.strip():
                return text
        return ""


def source_stems(object_name: str) -> list[str]:
    """The names a source of the object may start with: automake's "lib32_libfoo_a-bar.o" is of
    bar.*, dlltool's "libkernel32s00123.o" (and its head and tail, h and t) of kernel32.*."""
    stem = re.sub(r"\.(o|obj)$", "", object_name)
    stem = re.sub(r"^lib\d*_lib\w+?_a-", "", stem)
    stub = re.fullmatch(r"lib(.+?)(_def)?(s\d+|h|t)", stem)
    return [stub.group(1), f"lib{stub.group(1)}"] if stub else [stem]


def may_cover(pattern: str, stems: list[str], folder: str) -> bool:
    """Whether the pattern may match a source named <stem>.<anything> in the folder or any folder
    below it: its last component matches such a name, and its folder is, or may be, in that one."""
    where, _, last = pattern.rpartition("/")
    name = pattern_regex(last)
    inside = not where or f"{where}/".startswith(folder) or bool(pattern_regex(where + "*").fullmatch(folder))
    return inside and any(name.fullmatch(f"{stem}{suffix}") for stem in stems for suffix in (".c", ".S", ".def", ".def.in", ".x"))


def read_copyright_file(package: str, doc_root: Path = DOC_ROOT) -> CopyrightFile:
    path = doc_root / package / "copyright"
    try:
        text = path.read_bytes().decode("utf-8")
    except (OSError, UnicodeDecodeError) as error:
        why = error.strerror if isinstance(error, OSError) else "it is not UTF-8"
        raise PartsUnknown(f"cannot read {path}, the copyright file of {package}, whose files went into launcher.exe: {why}") from None
    found = paragraphs(text)
    if found and FORMAT.fullmatch(found[0].value("Format")):
        return CopyrightFile(package, text, found)
    return CopyrightFile(package, text)


def spdx_expression(name: str) -> str:
    """A Debian licence name ("GPL-2+", "BSD-2-clause-NetBSD and ISC") as an SPDX expression."""
    words = []
    for word in name.split():
        if word.lower() in ("and", "or"):
            words.append(word.upper())
        else:
            words.append(SPDX_IDS.get(word) or "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", word))
    return " ".join(words)


def licence_names(expression_name: str) -> list[str]:
    """The licences a Debian licence name joins ("A and B" is A and B)."""
    return [word for word in expression_name.split() if word.lower() not in ("and", "or")]


def reading_for(copyright: CopyrightFile, part: Part) -> Reading:
    """The kept reading of a file in no machine-readable format that covers the part, while the
    file still says what it rests on."""
    words = " ".join(copyright.text.split())
    for reading in READINGS:
        if re.fullmatch(reading.packages, copyright.package) and re.fullmatch(reading.files, part.input.path):
            if " ".join(reading.rests_on.split()) not in words:
                raise PartsUnknown(f"the copyright file of {copyright.package} no longer says what the licence of "
                                   f"{part.input.name()} was read from: \"{reading.rests_on[:60]}...\"")
            return reading
    raise PartsUnknown(f"the licence of {part.input.name()} cannot be read: the copyright file of {copyright.package} is in "
                       "no machine-readable format, and no reading of it covers this file")
