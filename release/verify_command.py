"""scripts/verify-release.sh: checks a release zip, or a launcher.exe alone, against the sources
it says it was built from, by rebuilding that commit with that commit's own release."""

from __future__ import annotations

import re
import zipfile
from pathlib import Path
from typing import Mapping

from release import (authenticode, comparison, documents, packaging, partial_clone, pe, provenance, same_build, settings, signing,
                     trust)
from release.environment import build_environment, git_environment, signing_environment
from release.chains import Chains, Roots
from release.claimed_build import MADE_OF, CannotCheck, ClaimedBuild, read_claimed_build
from release.packed_as_signed import packed_as_signed
from release.failures import UsageError, tool_lines
from release.run import Run
from release.settings import Settings
from release.work import Work

USAGE = """usage: scripts/verify-release.sh <release zip | launcher.exe>

Rebuilds the commit that the release's BUILDINFO (or, for a launcher.exe alone, its version
resource) names, from that commit's own tree and with its own scripts/release.sh, in a
temporary folder, with the recorded execution level and URL, and says, a line each:
SHA256SUMS holds; launcher.exe without its signature is that commit's build; LICENSE,
NOTICES.txt, README.txt, BUILDINFO, the SBOM and the provenance are what that commit writes for
it (the signature's lines read from the exe), and the provenance states the zip's files and
BUILDINFO's parameters; the zip is byte for byte what that release makes of them; who signed it, and whether
the signature is valid: judged at its time stamp, for ever, where the stamp holds and its
authority's chain reaches a root, else as of now. Where something differs it shows how: the
differing lines, the part of the exe, the zip's entries. Where a tool's version here differs
from the recorded one, it says so before comparing. The last line is the verdict.

  LAUNCHER_SIGN_CA_FILE   the roots a signature and its time stamp are judged against
                          (default: the system's)

This checkout must have the commit (git fetch it where it is newer); its working tree is not
used. Exit status: 0 when everything holds and the signature, if any, is valid; 1 when
something differs or the signature is not valid; 2 when it cannot check (a commit this
checkout lacks, sources that were no git checkout, a file that is no release, a tool or
temporary folder it cannot use), whatever stopped it. The last line is the verdict, with each.
A signal ends it with 128 + its number: 129 (SIGHUP), 130 (SIGINT, Ctrl-C), 143 (SIGTERM).
"""
# The checker's own settings, which must not reach the rebuild: every setting of the commands.
SETTINGS = settings.NAMES


def release_files(zip_path: Path) -> dict[str, bytes]:
    """The files of a zip that a rebuild made, by their names in its top folder."""
    with zipfile.ZipFile(zip_path) as archive:
        return {name.split("/", 1)[1]: archive.read(name) for name in archive.namelist()}


def check_commit(work: Work, checkout: Path, commit: str, environment: Mapping[str, str]) -> None:
    if commit in ("", "none"):
        raise CannotCheck("it was built from sources that were no git checkout: there is no commit to rebuild")
    if commit.endswith("+changes"):
        raise CannotCheck(f"it was built from commit {commit.removesuffix('+changes')} with changes that were not committed: no commit holds its sources")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise CannotCheck(f"the commit it names, \"{commit}\", is no commit's name")
    status, _, errors = work.capture(["git", "-C", str(checkout), "rev-parse", "--git-dir"], environment)
    if status != 0:
        raise CannotCheck(f"git refuses the checkout {checkout}: " + " ".join(errors.decode("utf-8", "replace").split()))
    status, _, _ = work.capture(["git", "-C", str(checkout), "cat-file", "-e", f"{commit}^{{commit}}"], environment)
    if status != 0:
        raise CannotCheck(f"this checkout does not have commit {commit}: git fetch the project's repository (or the branch that has it), then check again")
    try:
        partial_clone.fetch_missing_files(work, checkout, commit, environment)
    except partial_clone.FilesMissing as why:
        raise CannotCheck(str(why))


class Verification:
    def __init__(self, run: Run, claimed: ClaimedBuild, path: Path) -> None:
        self.run, self.claimed, self.path, self.differences = run, claimed, path, 0
        self.judgements: list[trust.Judgement] = []

    def say(self, *lines: str) -> None:
        self.run.say(*lines)

    def holds(self, what: str) -> None:
        self.say(f"  holds: {what}")

    def differs(self, what: str, *details: str) -> None:
        self.say(f"  DIFFERS: {what}", *(f"      {line}" for line in details))
        self.differences += 1


def rebuild(work: Work, source: Path, dist: Path, claimed: ClaimedBuild, callers_environment: Mapping[str, str], *settings: str) -> tuple[Path | None, str]:
    """That commit's release with the recorded values: its zip, or the end of its output."""
    environment = {name: value for name, value in callers_environment.items() if name not in SETTINGS}
    environment["LAUNCHER_DIST_DIR"] = str(dist)
    if claimed.info:
        environment["SOURCE_DATE_EPOCH"] = str(claimed.info.epoch)
    for setting in settings:
        name, _, value = setting.partition("=")
        environment[name] = value
    log = dist.with_suffix(".log")
    status = work.run_step([str(source / "scripts/release.sh"), f"-DLAUNCHER_EXECUTION_LEVEL={claimed.level}",
                            f"-DLAUNCHER_URL={claimed.url}"], environment, log)
    output = log.read_bytes().decode("utf-8", "replace") if log.exists() else ""
    zips = sorted(dist.glob("*.zip")) if status == 0 else []
    return (zips[0] if zips else None), output


def compare(work: Work, verification: Verification, source: Path, callers_environment: Mapping[str, str],
            signing_env: Mapping[str, str], chains: Chains, commit: str) -> None:
    claimed = verification.claimed
    rebuilt_zip, output = rebuild(work, source, work.files.unsigned_release, claimed, callers_environment)
    if rebuilt_zip is None:
        raise CannotCheck(f"the release of commit {commit} failed", tool_lines("", output, last=5))
    rebuilt = release_files(rebuilt_zip)
    exe = work.files.exe_to_check
    exe.write_bytes(claimed.files["launcher.exe"])
    try:
        verification.judgements = trust.judge_file(exe.read_bytes(), chains)
    except (pe.PEError, authenticode.SignatureError) as error:
        verification.differs(f"the signature of launcher.exe cannot be read: {error}")
    found = verification.judgements
    unsigned = exe
    if found:
        unsigned, signed_part = work.files.signature_removed, work.files.exe_as_signed
        after = same_build.signed_part(exe, signed_part)
        if after:  # not what was signed: the rest is compared as the signed file it was
            verification.differs(f"launcher.exe holds {after} bytes after its certificate table, which no signature covers")
        if not same_build.without_signature(work, signed_part if after else exe, unsigned, signing_env):
            raise CannotCheck("the signature of launcher.exe cannot be removed to compare it")
    difference = same_build.build_difference(unsigned.read_bytes(), rebuilt["launcher.exe"])
    if not difference:
        verification.holds(f"launcher.exe{', without its signature,' if found else ''} is the build of commit {commit}")
    else:
        first = pe.first_difference(unsigned.read_bytes(), rebuilt["launcher.exe"]) or 0
        verification.differs(f"launcher.exe is not the build of commit {commit}: {difference}, in {pe.part_at(rebuilt['launcher.exe'], first)}")
    if claimed.form == "zip":
        compare_zip(work, verification, source, callers_environment, commit, rebuilt_zip, rebuilt, exe, chains.roots if found else None)
    verification.say(f"  signature: {trust.line(found, every=True)}")
    for index, judgement in enumerate(found, 1):
        which = f"signature {index} of {len(found)}" if len(found) > 1 else "the signature"
        verification.say(f"  {'holds' if judgement.valid else 'DOES NOT HOLD'}: {which} is {judgement.validity()}; {judgement.chain_words()}")


def compare_zip(work: Work, verification: Verification, source: Path, callers_environment: Mapping[str, str], commit: str,
                rebuilt_zip: Path, rebuilt: dict[str, bytes], exe: Path, signed_against: Roots | None) -> None:
    """The zip's other files and the zip itself against the release of the commit; where the exe is
    signed, that release packs it as signed elsewhere, judged against the roots of this check. A
    signature that is not valid now is refused by that judgement: what the commit made of the exe
    is then told from its unsigned release without one."""
    claimed = verification.claimed
    failures = comparison.sums_failures(claimed.files["SHA256SUMS"], claimed.files)
    if failures:
        verification.differs(f"SHA256SUMS does not hold: {' '.join(failures)}")
    else:
        verification.holds("SHA256SUMS holds")
    # What the release makes of the exe as it is: given the signed exe, its README.txt reads the
    # signature from it.
    expected_zip = rebuilt_zip
    if signed_against:
        roots = [f"LAUNCHER_SIGN_CA_FILE={signed_against.file}"] if signed_against.from_setting else []
        signed_zip, output = rebuild(work, source, work.files.signed_release, claimed, callers_environment, f"LAUNCHER_SIGNED_EXE={exe}", *roots)
        said = [line for line in output.splitlines() if line.startswith("release: ") and not line.startswith(
            ("release: not using", "release: removed", "release: failed", "release: warning"))]
        refusal = said[0].removeprefix('release: ') if said else output.strip()[-200:]
        lapsed = not signed_zip and not all(each.valid for each in verification.judgements)
        cannot = packed_as_signed(rebuilt_zip, exe.read_bytes(), verification.judgements, work.files.as_signed_zip) if lapsed else ""
        if signed_zip or (lapsed and not cannot):
            expected_zip = signed_zip or work.files.as_signed_zip
            rebuilt = release_files(expected_zip)
            if lapsed:
                # Whether the bytes are the commit's is asked apart from whether the signature holds now.
                verification.say(f"  the release of commit {commit} refuses this launcher.exe now ({refusal}): what it made of it "
                                 "is taken to be its unsigned release with the exe in its place and the signature's words read from it")
        else:
            verification.differs(f"the release of commit {commit} does not take this launcher.exe as its build, signed: "
                                 f"{refusal}{f' (and {cannot})' if cannot else ''}")
    compare_documents(verification, rebuilt, commit)
    if verification.path.read_bytes() == expected_zip.read_bytes():
        verification.holds(f"the zip is byte for byte what the release of commit {commit} makes of them")
    else:
        with zipfile.ZipFile(verification.path) as mine, zipfile.ZipFile(expected_zip) as theirs:
            details = comparison.zip_differences(comparison.entries(mine), comparison.entries(theirs))
        verification.differs(f"the zip is not byte for byte what the release of commit {commit} makes of them",
                             *(details or ["its entries are the same: the zip's own structure differs"]))


def compare_documents(verification: Verification, rebuilt: dict[str, bytes], commit: str) -> None:
    """The zip's documents against those the commit's release writes; and what the provenance
    states, against the zip's files and BUILDINFO."""
    files = verification.claimed.files
    for file in documents.SUMMED[1:]:  # launcher.exe is compared as a build
        if file not in files and file not in rebuilt:
            continue
        if file not in files:
            verification.differs(f"the zip has no {file}, which commit {commit} writes")
        elif file not in rebuilt:
            verification.differs(f"the zip holds {file}, which commit {commit} does not write")
        elif files[file] == rebuilt[file]:
            verification.holds(f"{file} is what commit {commit} writes for it")
        else:
            verification.differs(f"{file} is not what commit {commit} writes for it:",
                                 *comparison.unified_diff(rebuilt[file], files[file], f"what commit {commit[:12]} writes", "the zip's"))
    if not any(file in files for file in MADE_OF):
        verification.say(f"  the zip has no {', '.join(MADE_OF[:-1])} or {MADE_OF[-1]}: it is of a release from before they were written")
    elif documents.PROVENANCE in files and verification.claimed.info:
        try:
            statement = provenance.read_statement(files[documents.PROVENANCE])
        except ValueError as error:
            verification.differs(f"{documents.PROVENANCE} cannot be read: {error}")
            return
        stated = {name: files[name] for name in documents.STATED if name in files}
        for what, faults in (("its subjects are the zip's files", provenance.subject_faults(statement, stated)),
                             ("its parameters are BUILDINFO's", provenance.parameter_faults(statement, verification.claimed.info))):
            if faults:
                verification.differs(f"{documents.PROVENANCE}: {'; '.join(faults)}")
            else:
                verification.holds(f"{documents.PROVENANCE}: {what}")


def path_to_check(inputs: Settings, argument: str) -> Path:
    """The file to check, a relative path taken from where the command started."""
    return inputs.path_of(argument) or Path(argument)


def verify(run: Run, checkout: Path, arguments: list[str], inputs: Settings) -> int:
    """The verdict's status; a failure (CannotCheck or any other) is main.py's to say: no verdict."""
    if len(arguments) != 1:
        raise UsageError()
    path = path_to_check(inputs, arguments[0])
    if not path.is_file():
        raise CannotCheck("it is no readable file")
    work = packaging.start_work(run, inputs)
    callers_environment = inputs.environment
    build_env = build_environment(callers_environment, work.files.tmp)
    signing_env = signing_environment(callers_environment, work.files.tmp)
    work.logged("installing the tools", ["bash", str(checkout / "scripts/install-deps.sh"), "release", "signing"], build_env)
    chains = signing.chains_for(work, inputs.path("LAUNCHER_SIGN_CA_FILE"), signing_env)
    claimed = read_claimed_build(path)
    git_env = git_environment(build_env)
    check_commit(work, checkout, claimed.commit, git_env)
    commit = claimed.commit
    verification = Verification(run, claimed, path)
    run.say(f"verify-release: {path}, built from commit {commit} ({claimed.level}{', ' + claimed.url if claimed.url else ''})")
    if claimed.extra:
        verification.differs(f"the zip holds more than a release: {' '.join(claimed.extra)}")
    if claimed.info:
        here = dict(packaging.tool_versions(work, build_env, [package for package, _ in claimed.info.tools]))
        for package, version in claimed.info.tools:
            if here[package] != version:
                run.say(f"  tools: {package} is {here[package]} here, {version} in the build that made the release: "
                        "a difference below may be the tools', not the file's")
    else:
        run.say("  tools: a launcher.exe alone does not say which tools built it: this machine's are assumed")
    source = work.files.source
    work.logged("cloning the commit", ["git", "clone", "--quiet", "--no-checkout", "--shared", str(checkout), str(source)], git_env)
    work.logged("checking out the commit", ["git", "-C", str(source), "-c", "advice.detachedHead=false", "checkout",
                                            "--quiet", commit], git_env)
    if not (source / "scripts/release.sh").is_file():
        raise CannotCheck(f"commit {commit} has no scripts/release.sh")
    compare(work, verification, source, callers_environment, signing_env, chains, commit)
    return verdict(run, verification, path, commit)


def verdict(run: Run, verification: Verification, path: Path, commit: str) -> int:
    """The last line: verified (0), or NOT verified (1) where a check differs or a signature is
    not valid, saying at which moment the signature was judged."""
    judgements = verification.judgements
    invalid = [each.refused("launcher.exe") for each in judgements if not each.valid]
    if verification.differences == 0 and not invalid:
        signed = f", {judgements[0].described()}, {judgements[0].validity()}" if judgements else ", unsigned"
        run.say(f"verified: {path} is what commit {commit} builds{signed}")
        return 0
    if not verification.differences:
        run.say(f"NOT verified: {path} is what commit {commit} builds, but {'; '.join(invalid)}")
        return 1
    reasons = [f"{verification.differences} of the checks above differ from what commit {commit} builds", *invalid]
    run.say(f"NOT verified: {'; '.join(reasons)}")
    return 1
