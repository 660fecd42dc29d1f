"""release_documents_check.py <unpacked release folder> <path>...: what a release says it is made
of holds together: its SBOM is valid SPDX 2.3 and describes the launcher.exe beside it, its
notices name every package the SBOM links, its provenance states the other files as they are
and BUILDINFO's parameters, and no file names any of the paths given (the machine's folders
that built it). Says what does not hold, a line each, and ends with 1; else 0."""

import hashlib
import json
import sys
from pathlib import Path

import jsonschema

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from release import documents, provenance  # noqa: E402

SCHEMA = Path(__file__).resolve().parent / "schemas" / "spdx-2.3.schema.json"


def faults(folder: Path, machine_paths: list[str]) -> list[str]:
    found = []
    files = {path.name: path.read_bytes() for path in folder.iterdir()}
    missing = [name for name in documents.SUMMED if name not in files]
    if missing:
        return [f"the release has no {' '.join(missing)}"]
    sbom = json.loads(files[documents.SBOM])
    validator = jsonschema.Draft7Validator(json.loads(SCHEMA.read_text()), format_checker=jsonschema.FormatChecker())
    found += [f"the SBOM is no valid SPDX 2.3: {error.message} at {'/'.join(map(str, error.path))}"
              for error in list(validator.iter_errors(sbom))[:5]]
    launcher = next(package for package in sbom["packages"] if package["SPDXID"] == "SPDXRef-launcher")
    if launcher["checksums"] != [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(files["launcher.exe"]).hexdigest()}]:
        found.append("the SBOM's launcher is not the launcher.exe beside it")
    linked = {relation["relatedSpdxElement"] for relation in sbom["relationships"] if relation["relationshipType"] == "STATIC_LINK"}
    packages = {relation["spdxElementId"] for relation in sbom["relationships"]
                if relation["relationshipType"] == "CONTAINS" and relation["relatedSpdxElement"] in linked}
    notices = files[documents.NOTICES].decode()
    for package in sbom["packages"]:
        if package["SPDXID"] in packages and f"\r\n{package['name']} {package['versionInfo']} (" not in notices:
            found.append(f"NOTICES.txt does not give the notices of {package['name']}")
    if not packages:
        found.append("the SBOM links no part into the launcher")
    statement = provenance.read_statement(files[documents.PROVENANCE])
    info = documents.read_buildinfo(files["BUILDINFO"].decode())
    found += provenance.subject_faults(statement, {name: files[name] for name in documents.STATED})
    found += provenance.parameter_faults(statement, info)
    for name, data in files.items():
        found += [f"{name} names {path}, a folder of the machine that built it"
                  for path in machine_paths if path.encode() in data]
    return found


if __name__ == "__main__":
    said = faults(Path(sys.argv[1]), sys.argv[2:])
    for line in said:
        print(line)
    sys.exit(1 if said else 0)
