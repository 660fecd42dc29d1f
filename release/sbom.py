"""launcher.spdx.json: the release's software bill of materials, an SPDX 2.3 JSON document
(ISO/IEC 5962), as Debian, Yocto and Android write them. It describes launcher.exe as shipped,
each Debian package whose files the link put into it (each of those files with its digests and
licence), the tools of BUILDINFO that built it, and the DLLs of Windows it needs at run time.
The same record gives the same bytes: nothing in it is of the moment or the machine."""

from __future__ import annotations

import json
import re
import time
from typing import Any
from urllib.parse import quote

from release.documents import BuildInfo
from release.licensing import MadeOf



def spdx_id(prefix: str, name: str) -> str:
    """An element's identifier: SPDXRef- and letters, digits, "." and "-" only."""
    return f"SPDXRef-{prefix}-{re.sub(r'[^A-Za-z0-9.-]', '-', name)}"


def purl(package: str, version: str, architecture: str = "") -> str:
    """The package URL a vulnerability scanner matches a Debian package by."""
    return f"pkg:deb/debian/{quote(package)}@{quote(version, safe='')}" + (f"?arch={architecture}" if architecture else "")


def debian_package(package: str, version: str, architecture: str, licence: str, copyright: str) -> dict[str, Any]:
    """A Debian package, as a scanner matches it."""
    return {"SPDXID": spdx_id("deb", package), "name": package, "versionInfo": version, "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": licence,
            "licenseDeclared": "NOASSERTION", "copyrightText": copyright or "NOASSERTION",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl(package, version, architecture)}]}


Element = dict[str, Any]
LAUNCHER = "SPDXRef-launcher"


def relation(element: str, relationship: str, related: str) -> Element:
    return {"spdxElementId": element, "relationshipType": relationship, "relatedSpdxElement": related}


class Elements:
    """The document's packages, files, relationships and licences of its own, as they are added."""

    def __init__(self) -> None:
        self.packages: dict[str, Element] = {}
        self.files: list[Element] = []
        self.relationships = [relation("SPDXRef-DOCUMENT", "DESCRIBES", LAUNCHER)]
        self.extracted: dict[str, list[str]] = {}

    def add_parts(self, made_of: MadeOf) -> None:
        """Each Debian package linked, each of its files STATIC_LINK'd into the launcher."""
        for package in made_of.packages:
            element = debian_package(package.package, package.version, package.architecture, package.licence(),
                                     "\n".join(package.copyright))
            self.packages[package.package] = {**element, "primaryPackagePurpose": "LIBRARY"}
            for each in package.files:
                file_id = spdx_id("file", f"{package.package}-{len(self.files) + 1}")
                part = each.part
                self.files.append({"SPDXID": file_id, "fileName": f".{part.input.name()}", "fileTypes": ["BINARY"],
                                   "checksums": [{"algorithm": "SHA1", "checksumValue": part.sha1},
                                                 {"algorithm": "SHA256", "checksumValue": part.sha256}],
                                   "licenseConcluded": each.licence, "licenseInfoInFiles": ["NOASSERTION"],
                                   "copyrightText": "NOASSERTION", **({"comment": f"built from {part.source}"} if part.source else {})})
                self.relationships += [relation(LAUNCHER, "STATIC_LINK", file_id),
                                       relation(element["SPDXID"], "CONTAINS", file_id)]
            for licence in package.licences:
                texts = self.extracted.setdefault(licence.spdx, []) if licence.spdx.startswith("LicenseRef-") else []
                if licence.text not in texts:
                    texts.append(licence.text)

    def add_tools(self, info: BuildInfo) -> None:
        for package, version in info.tools:
            self.packages.setdefault(package, debian_package(package, version, "", "NOASSERTION", ""))
            self.relationships.append(relation(spdx_id("deb", package), "BUILD_TOOL_OF", LAUNCHER))

    def system_dlls(self, made_of: MadeOf) -> list[Element]:
        dlls: list[Element] = [{"SPDXID": spdx_id("dll", dll), "name": dll, "supplier": "Organization: Microsoft Corporation",
                 "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
                 "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION", "primaryPackagePurpose": "OPERATING_SYSTEM",
                 "comment": "a DLL of Windows, which launcher.exe imports and does not hold"} for dll in made_of.system_dlls]
        self.relationships += [relation(dll["SPDXID"], "RUNTIME_DEPENDENCY_OF", LAUNCHER) for dll in dlls]
        return dlls


def document(info: BuildInfo, exe_sha256: str, copyright: str, made_of: MadeOf) -> Element:
    elements = Elements()
    elements.add_parts(made_of)
    elements.add_tools(info)
    dlls = elements.system_dlls(made_of)
    described = {"SPDXID": LAUNCHER, "name": "launcher", "versionInfo": info.version, "packageFileName": "launcher.exe",
                 "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "primaryPackagePurpose": "APPLICATION",
                 "checksums": [{"algorithm": "SHA256", "checksumValue": exe_sha256}],
                 "licenseConcluded": "MIT", "licenseDeclared": "MIT", "copyrightText": copyright,
                 "sourceInfo": f"built from commit {info.commit}, execution level {info.level}"}
    return {"spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
            "name": f"launcher-{info.version}-{info.level}",
            "documentNamespace": f"https://spdx.org/spdxdocs/launcher-{info.version}-{info.level}-{info.commit}",
            "creationInfo": {"created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(info.epoch)),
                             "creators": [f"Tool: launcher-scripts-release.sh-{info.version}"]},
            "packages": [described, *(elements.packages[name] for name in sorted(elements.packages)), *dlls],
            "files": elements.files,
            "hasExtractedLicensingInfos": [{"licenseId": licence_id, "name": licence_id.removeprefix("LicenseRef-"),
                                            "extractedText": "\n\n".join(texts)}
                                           for licence_id, texts in sorted(elements.extracted.items())],
            "relationships": elements.relationships}


def sbom(info: BuildInfo, exe_sha256: str, copyright: str, made_of: MadeOf) -> bytes:
    return (json.dumps(document(info, exe_sha256, copyright, made_of), indent=2, ensure_ascii=False) + "\n").encode("utf-8")
