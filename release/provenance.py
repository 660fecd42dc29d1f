"""provenance.intoto.json: the release's provenance, an in-toto Statement v1 with the SLSA
Provenance v1 predicate, made from the same BuildInfo record as BUILDINFO, so that the two cannot
disagree: its subjects are the zip's other files (SHA256SUMS aside, which lists this one too) with
their SHA-256, its parameters the execution level, URL and time of BUILDINFO, its resolved
dependencies the commit and the Debian packages of the tools. No time is in it but
SOURCE_DATE_EPOCH's, so the same commit gives the same bytes."""

from __future__ import annotations

import hashlib
import json
import re
from typing import Any, Mapping

from release.documents import FORMAT, BuildInfo
from release.sbom import purl

STATEMENT_TYPE = "https://in-toto.io/Statement/v1"
PREDICATE_TYPE = "https://slsa.dev/provenance/v1"
# The project has no web home yet: names of its own under .invalid (RFC 6761), which resolves
# nowhere, until it has one. docs/releasing.md describes the build type.
BUILD_TYPE = "https://launcher.invalid/release/v1"
BUILDER = "https://launcher.invalid/scripts/release.sh"


def build_definition(info: BuildInfo) -> dict[str, Any]:
    """What BUILDINFO records, as the predicate says it."""
    source: dict[str, Any] = {"name": "source"}
    if re.fullmatch(r"[0-9a-f]{40}", info.commit):
        source["digest"] = {"gitCommit": info.commit}
    else:  # no commit, or one with changes: no digest names the sources
        source["annotations"] = {"sourceCommit": info.commit}
    return {"buildType": BUILD_TYPE,
            "externalParameters": {"executionLevel": info.level, "url": info.url, "sourceDateEpoch": info.epoch},
            "internalParameters": {"version": info.version, "buildinfoFormat": FORMAT},
            "resolvedDependencies": [source, *({"name": package, "uri": purl(package, version)} for package, version in info.tools)]}


def statement(info: BuildInfo, subjects: Mapping[str, bytes]) -> bytes:
    """The statement of the files, in the order given."""
    document = {"_type": STATEMENT_TYPE,
                "subject": [{"name": name, "digest": {"sha256": hashlib.sha256(data).hexdigest()}} for name, data in subjects.items()],
                "predicateType": PREDICATE_TYPE,
                "predicate": {"buildDefinition": build_definition(info), "runDetails": {"builder": {"id": BUILDER}}}}
    return (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def read_statement(data: bytes) -> dict[str, Any]:
    try:
        found = json.loads(data)
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise ValueError(f"it is no JSON: {error}") from None
    if not isinstance(found, dict) or found.get("_type") != STATEMENT_TYPE or found.get("predicateType") != PREDICATE_TYPE:
        raise ValueError(f"it is no in-toto statement of SLSA provenance v1 ({STATEMENT_TYPE}, {PREDICATE_TYPE})")
    return found


def subject_faults(found: dict[str, Any], files: Mapping[str, bytes]) -> list[str]:
    """How the statement's subjects differ from the zip's files that it states: none where they are those."""
    subjects = {each.get("name"): each.get("digest", {}).get("sha256") for each in found.get("subject", [])
                if isinstance(each, dict)}
    faults = [f"it does not state {name}" for name in files if name not in subjects]
    faults += [f"{name} is no file of the zip" for name in subjects if name not in files]
    faults += [f"its SHA-256 of {name} is not the file's" for name, data in files.items()
               if name in subjects and subjects[name] != hashlib.sha256(data).hexdigest()]
    return faults


def parameter_faults(found: dict[str, Any], info: BuildInfo) -> list[str]:
    """How the statement's parameters and dependencies differ from what BUILDINFO records."""
    told = found.get("predicate", {}).get("buildDefinition", {})
    recorded = build_definition(info)
    return [f"its {part} are not BUILDINFO's" for part in ("externalParameters", "resolvedDependencies")
            if told.get(part) != recorded[part]]
