"""What an exe is made of, read from real links by the release's own toolchain: the parts its map
names and only those, their packages, licences and digests, the notices and the SBOM written of
them (checked against the SPDX 2.3 schema), and a release refused where a part's package or
licence cannot be read."""

import hashlib
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import jsonschema
import pytest

from release import documents, notices, sbom
from release.licensing import MadeOf, made_of_build
from release.linked_parts import PartsUnknown
from release.work import Work

SCHEMA = Path(__file__).resolve().parents[1] / "schemas" / "spdx-2.3.schema.json"
MINGW_DEV = "mingw-w64-i686-dev"
PROGRAM = """#include <windows.h>
#include <libgen.h>
int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return MessageBoxW(0, L"x", L"y", 0)%s; }
"""
BASENAME = "libmingwex.a(lib32_libmingwex_a-basename.o)"
INFO = documents.BuildInfo("0" * 40, "1.2.3", "asInvoker", "", 1700000000, [("cmake", "3.25.1-1")])


def link(folder: Path, planted: str = "") -> Path:
    """launcher.exe and its map, linked as the release links it, in a build folder of its own."""
    folder.mkdir()
    (folder / "main.c").write_text(PROGRAM % planted)
    subprocess.run(["i686-w64-mingw32-gcc-posix", "-Os", "-c", "main.c"], cwd=folder, check=True)
    subprocess.run(["i686-w64-mingw32-gcc-posix", "-mwindows", "-static", "-s", "main.o", "-o", "launcher.exe",
                    "-Wl,-Map=launcher.map"], cwd=folder, check=True)
    return folder


def read(tmp_path: Path, build: Path, doc_root: Path = Path("/usr/share/doc")) -> MadeOf:
    root = tmp_path / f"work-{build.name}"
    root.mkdir()
    return made_of_build(Work(root, root / "log"), build, dict(os.environ), doc_root)


def members_named(map_text: str) -> set[str]:
    """The archive members the map's first section names, read apart from the release's reader."""
    return {os.path.normpath(line.split("(")[0]) + "(" + line.split("(", 1)[1]
            for line in map_text.splitlines() if re.match(r"^/\S+\.a\([^)]+\)$", line)}


def ar_digest(archive: str, member: str) -> str:
    data = subprocess.run(["i686-w64-mingw32-ar", "p", archive, member], check=True, capture_output=True).stdout
    return hashlib.sha256(data).hexdigest()


@pytest.fixture(scope="module")
def links(tmp_path_factory: pytest.TempPathFactory) -> tuple[Path, Path]:
    folder = tmp_path_factory.mktemp("links")
    return link(folder / "plain"), link(folder / "planted", " + (basename(c) != 0)")


def test_the_parts_are_those_the_map_names_with_their_digests(tmp_path, links):
    for build in links:
        made = read(tmp_path, build)
        files = {each.part.input.name(): each.part for package in made.packages for each in package.files}
        named = members_named((build / "launcher.map").read_text())
        assert named <= files.keys()
        assert {name for name in files if "(" in name} == named
        for name in named:
            archive, member = name[:-1].split("(")
            assert files[name].sha256 == ar_digest(archive, member), name
        assert "/usr/i686-w64-mingw32/lib/crt2.o" in files  # given whole, not from an archive
        assert made.system_dlls == ["KERNEL32.dll", "msvcrt.dll", "USER32.dll"]


def test_a_planted_call_brings_its_member_package_and_licence(tmp_path, links):
    plain, planted = (read(tmp_path, build) for build in links)
    before = {each.part.input.name() for package in plain.packages for each in package.files}
    after = {each.part.input.name(): each for package in planted.packages for each in package.files}
    added = [name for name in after if name not in before]
    assert f"/usr/i686-w64-mingw32/lib/{BASENAME}" in added
    basename = after[f"/usr/i686-w64-mingw32/lib/{BASENAME}"]
    assert basename.part.package == MINGW_DEV and basename.part.source == "mingw-w64-crt/misc/basename.c"
    assert basename.licence == "LicenseRef-Keith-Marshall"
    text = notices.notices("1.2.3", planted).decode()
    assert BASENAME in text and "License: Keith-Marshall (LicenseRef-Keith-Marshall)" in text
    assert BASENAME not in notices.notices("1.2.3", plain).decode()
    assert "Keith-Marshall" not in notices.notices("1.2.3", plain).decode()
    document = json.loads(sbom.sbom(INFO, "ab" * 32, "Copyright (c) 2027 x", planted))
    assert any(file["fileName"].endswith(BASENAME) for file in document["files"])


def test_notices_name_every_package_linked_with_its_licence(tmp_path, links):
    made = read(tmp_path, links[0])
    text = notices.notices("1.2.3", made).decode()
    assert "\r\n" in text and "\n" not in text.replace("\r\n", "")
    assert {package.package for package in made.packages} == {MINGW_DEV, "gcc-mingw-w64-i686-posix"}
    for package in made.packages:
        assert f"\r\n{package.package} {package.version} ({package.architecture})\r\n" in text
    gcc = next(package for package in made.packages if package.package.startswith("gcc-"))
    assert {each.licence for each in gcc.files} == {"GPL-3.0-or-later WITH GCC-exception-3.1"}
    assert "GCC RUNTIME LIBRARY EXCEPTION" in text  # its copyright file, whole
    # The ZPL's second condition: the notice, its conditions and its disclaimer, in the documentation.
    assert "License: ZPL-2.1 (ZPL-2.1)" in text and "2009-2016 the mingw-w64 project" in text
    # An import stub's source is not told: every licence that may cover it, the default's among them.
    stub = next(each for package in made.packages for each in package.files if "libkernel32s" in each.part.input.member)
    assert "ZPL-2.1" in stub.licences and len(stub.licences) > 1


def test_the_sbom_is_valid_spdx_2_3_and_holds_together(tmp_path, links):
    made = read(tmp_path, links[1])
    data = sbom.sbom(INFO, "ab" * 32, "Copyright (c) 2027 x", made)
    assert data == sbom.sbom(INFO, "ab" * 32, "Copyright (c) 2027 x", made)
    document = json.loads(data)
    jsonschema.Draft7Validator(json.loads(SCHEMA.read_text()), format_checker=jsonschema.FormatChecker()).validate(document)
    ids = {element["SPDXID"] for element in document["packages"] + document["files"]} | {"SPDXRef-DOCUMENT"}
    assert len(ids) == len(document["packages"]) + len(document["files"]) + 1
    for relationship in document["relationships"]:
        assert {relationship["spdxElementId"], relationship["relatedSpdxElement"]} <= ids, relationship
    used = set(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", json.dumps(document["files"] + document["packages"])))
    assert used == {each["licenseId"] for each in document["hasExtractedLicensingInfos"]}
    kinds = {(relationship["relationshipType"], relationship["relatedSpdxElement"]) for relationship in document["relationships"]}
    linked = {file["SPDXID"] for file in document["files"]}
    assert {("STATIC_LINK", file) for file in linked} <= kinds
    assert ("BUILD_TOOL_OF", "SPDXRef-launcher") in kinds and ("RUNTIME_DEPENDENCY_OF", "SPDXRef-launcher") in kinds
    purls = [ref["referenceLocator"] for package in document["packages"] for ref in package.get("externalRefs", [])]
    assert any(re.fullmatch(r"pkg:deb/debian/mingw-w64-i686-dev@[^?]+\?arch=all", each) for each in purls), purls
    assert document["creationInfo"]["created"] == "2023-11-14T22:13:20Z"


def copied_docs(tmp_path: Path) -> Path:
    root = tmp_path / "doc"
    for package in (MINGW_DEV, "gcc-mingw-w64-base"):
        shutil.copytree(Path("/usr/share/doc") / package, root / package)
    (root / "gcc-mingw-w64-i686-posix").symlink_to("gcc-mingw-w64-base")
    return root


@pytest.mark.parametrize("change, said", [
    ("unreadable", f"cannot read {{root}}/{MINGW_DEV}/copyright, the copyright file of {MINGW_DEV}, whose files went into "
                   "launcher.exe: it is not UTF-8"),
    ("missing", f"cannot read {{root}}/{MINGW_DEV}/copyright, the copyright file of {MINGW_DEV}"),
    ("not machine-readable", f"the copyright file of {MINGW_DEV} is in no machine-readable format, and no reading of it covers"),
    ("licence without text", f"the copyright file of {MINGW_DEV} names the licence ZPL-2.1 for"),
    ("gcc's sentence gone", "the copyright file of gcc-mingw-w64-i686-posix no longer says what the licence of"),
])
def test_a_part_whose_licence_cannot_be_read_is_refused(tmp_path, links, change, said):
    root = copied_docs(tmp_path)
    mingw = root / MINGW_DEV / "copyright"
    text = mingw.read_text()
    if change == "unreadable":
        mingw.write_bytes(b"Format: \xff\xfe\n")
    elif change == "missing":
        mingw.unlink()
    elif change == "not machine-readable":
        mingw.write_text(text.replace("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", "Old: format"))
    elif change == "licence without text":
        mingw.write_text(re.sub(r"License: ZPL-2\.1\n( .*\n)+", "License: ZPL-2.1\n", text))
    else:
        gcc = root / "gcc-mingw-w64-base" / "copyright"
        gcc.write_text(gcc.read_text().replace("GCC\nRuntime Library Exception", "GCC\nRuntime Library"))
    with pytest.raises(PartsUnknown) as refused:
        read(tmp_path, links[0], root)
    assert said.format(root=root) in refused.value.headline


def test_a_part_of_no_package_is_refused(tmp_path):
    build = tmp_path / "build"
    build.mkdir()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "helper.c").write_text("int helper(void) { return 1; }\n")
    subprocess.run(["i686-w64-mingw32-gcc-posix", "-c", "helper.c"], cwd=elsewhere, check=True)
    subprocess.run(["i686-w64-mingw32-ar", "rc", "libhelper.a", "helper.o"], cwd=elsewhere, check=True)
    (build / "main.c").write_text("int helper(void);\nint main(void) { return helper(); }\n")
    subprocess.run(["i686-w64-mingw32-gcc-posix", "-c", "main.c"], cwd=build, check=True)
    subprocess.run(["i686-w64-mingw32-gcc-posix", "-static", "main.o", str(elsewhere / "libhelper.a"), "-o", "launcher.exe",
                    "-Wl,-Map=launcher.map"], cwd=build, check=True)
    with pytest.raises(PartsUnknown) as refused:
        read(tmp_path, build)
    assert refused.value.headline == f"{elsewhere}/libhelper.a, which went into launcher.exe, is no file of a Debian package that dpkg -S names"
