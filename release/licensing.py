"""What the exe is made of, as its notices and SBOM say it: each Debian package whose files went
in, those files with the licence each is under (an SPDX expression), and the copyright lines and
licence texts its copyright file gives for them; and the system DLLs it needs from Windows."""

from __future__ import annotations

from dataclasses import dataclass, field
from pathlib import Path, PurePosixPath
from typing import Mapping, Sequence

from release import pe
from release.copyright_files import (DOC_ROOT, CopyrightFile, licence_names, read_copyright_file, reading_for,
                                     spdx_expression)
from release.link_map import linked_inputs, outside
from release.linked_parts import Part, PartsUnknown, linked_parts
from release.work import Work


@dataclass
class LinkedFile:
    part: Part
    licences: list[str]  # SPDX, each of a paragraph that may cover it

    @property
    def licence(self) -> str:
        return joined(self.licences)


@dataclass
class Licence:
    name: str  # as the copyright file names it
    spdx: str
    text: str


@dataclass
class PackageLicensing:
    package: str
    version: str
    architecture: str
    files: list[LinkedFile] = field(default_factory=list)
    copyright: list[str] = field(default_factory=list)  # lines, each once
    licences: list[Licence] = field(default_factory=list)
    whole_file: str = ""  # the copyright file, where it is in no machine-readable format

    def licence(self) -> str:
        """The package's parts' licences together."""
        return joined([licence for each in self.files for licence in each.licences])


@dataclass
class MadeOf:
    packages: list[PackageLicensing]
    system_dlls: list[str]


def joined(expressions: Sequence[str]) -> str:
    """Expressions that all apply, each once: "A AND (B OR C)"."""
    unique = sorted(set(expressions))
    if len(unique) == 1:
        return unique[0]
    return " AND ".join(f"({each})" if " OR " in each or " WITH " in each else each for each in unique)


def common_folder(sources: Sequence[str]) -> str:
    """The top folder that all the known sources share ("mingw-w64-crt/"), "" where they share none."""
    tops = {PurePosixPath(source).parts[0] for source in sources if len(PurePosixPath(source).parts) > 1}
    return f"{tops.pop()}/" if len(tops) == 1 else ""


def licensing_of(package: str, parts: Sequence[Part], copyright: CopyrightFile) -> PackageLicensing:
    first = parts[0]
    found = PackageLicensing(package, first.version, first.architecture)
    if not copyright.paragraphs:
        found.files = [LinkedFile(part, [reading_for(copyright, part).licence]) for part in parts]
        found.whole_file = copyright.text
        return found
    folder = common_folder([part.source for part in parts if part.source])
    licences: dict[str, Licence] = {}
    for part in parts:
        covering = copyright.covering(part, folder)
        if not covering:
            raise PartsUnknown(f"no paragraph of the copyright file of {package} covers {part.input.name()}")
        for paragraph in covering:
            name, own_text = paragraph.licence()
            for each in licence_names(name):
                text = own_text if own_text.strip() and each == name else copyright.text_of(each)
                if not text.strip():
                    raise PartsUnknown(f"the copyright file of {package} names the licence {each} for {part.input.name()}, "
                                       "but gives no text of it")
                licences.setdefault(each, Licence(each, spdx_expression(each), text))
            found.copyright += [line.strip() for line in paragraph.value("Copyright").split("\n") if line.strip()]
        found.files.append(LinkedFile(part, [spdx_expression(each.licence()[0]) for each in covering]))
    found.copyright = list(dict.fromkeys(found.copyright))
    found.licences = sorted(licences.values(), key=lambda each: each.name)
    return found


def made_of(parts: Sequence[Part], system_dlls: Sequence[str], doc_root: Path = DOC_ROOT) -> MadeOf:
    """The parts by package, in the packages' name order."""
    packages = sorted({part.package for part in parts})
    return MadeOf([licensing_of(package, [part for part in parts if part.package == package],
                                read_copyright_file(package, doc_root)) for package in packages],
                  sorted(system_dlls, key=str.lower))


def made_of_build(work: Work, build: Path, environment: Mapping[str, str], doc_root: Path = DOC_ROOT) -> MadeOf:
    """What the build's launcher.exe is made of, read from its linker's map and its imports."""
    try:
        text = (build / "launcher.map").read_text(encoding="utf-8", errors="surrogateescape")
    except OSError as error:
        raise PartsUnknown(f"the linker wrote no map of launcher.exe: {error.strerror}") from None
    parts = linked_parts(work, outside(linked_inputs(text), str(build)), environment)
    try:
        dlls = pe.imported_dlls((build / "launcher.exe").read_bytes())
    except pe.PEError as error:
        raise PartsUnknown(f"the DLLs launcher.exe imports cannot be read: {error}") from None
    return made_of(parts, dlls, doc_root)
