"""Signing with a key file, through stand-ins for osslsigncode and openssl that record the
arguments and the environment each was given, run the real tool, and fail on demand: no secret
is among what they were given; what osslsigncode made is judged, never taken on its word (a file
signed by another key, a status of failure after a file was written, a signature it says it
removed); a signature that cannot be read is refused, not taken for none."""

from __future__ import annotations

import os
import stat
from pathlib import Path

import pytest
from cryptography.hazmat.primitives.serialization import BestAvailableEncryption, pkcs12

from pe_fixture import pe_file
from release import chains, same_build
from release.key_file import check_key_file
from release.failures import SigningFailed
from release.signing import SignedFileRefused, check_signed_elsewhere, sign
from release.work import Work
from release.work_folder import WorkFolder
from signing_fixture import Issued, Pki, osslsigncode_sign

SECRET = b"a secret of its own: 7Q-horse"
STAND_IN = Path(__file__).resolve().parents[1] / "recording_stand_in.sh"


class Signer:
    """A work folder and its steps, the stand-ins on the PATH, and a key file of the root."""

    def __init__(self, folder: Path, pki: Pki, fail: str = "") -> None:
        self.root = folder / "work"
        (self.root / "tmp").mkdir(parents=True)
        self.work = Work(self.root, folder / "tools.log")
        stand_ins, self.records = folder / "stand-ins", folder / "records"
        stand_ins.mkdir()
        self.records.mkdir()
        for tool in ("osslsigncode", "openssl"):
            (stand_ins / tool).symlink_to(STAND_IN)
        path = os.environ.get("PATH", "/usr/bin:/bin")
        self.environment = {"PATH": f"{stand_ins}:{path}", "STAND_IN_REAL_PATH": path, "STAND_IN_RECORDS": str(self.records),
                            "STAND_IN_FAIL": fail, "TMPDIR": str(self.root / "tmp")}
        self.chains = chains.Chains(lambda command: self.work.capture(command, self.environment), WorkFolder(self.root),
                                    chains.roots_of(pki.roots, {}, WorkFolder(self.root)))
        self.unsigned = folder / "launcher.exe"
        self.unsigned.write_bytes(pe_file())
        self.password = folder / "password"
        self.password.write_bytes(SECRET + b"\n")

    def key_file(self, issued: Issued, name: str) -> Path:
        path = self.root.parent / f"{name}.p12"
        path.write_bytes(pkcs12.serialize_key_and_certificates(name.encode(), issued.key, issued.certificate, None,
                                                               BestAvailableEncryption(SECRET)))
        return path

    def sign(self, credentials: list[str], signer: Issued, timestamp_url: str = "") -> Path:
        signed = self.root / "signed.exe"
        sign(self.work, self.unsigned, signed, credentials, signer.certificate, "a key file",
             {"LAUNCHER_PRODUCT_NAME": "Setup Launcher"}, timestamp_url, 30, self.chains, self.environment)
        return signed

    def given(self, tool: str) -> list[bytes]:
        """What each run of the tool was given: its arguments and its environment."""
        return [path.read_bytes() for path in sorted(self.records.glob(f"{tool}.*"))]


@pytest.fixture(scope="module")
def pki(tmp_path_factory: pytest.TempPathFactory) -> Pki:
    return Pki(tmp_path_factory.mktemp("pki"))


def test_no_secret_reaches_a_command_line_or_an_environment(pki: Pki, tmp_path: Path) -> None:
    signer = Signer(tmp_path, pki)
    who = pki.code_signing("Throw-away signer")
    _, credentials = check_key_file(signer.work, signer.key_file(who, "signer"), signer.password, signer.environment)
    assert same_build.without_signature(signer.work, signer.sign(credentials, who), tmp_path / "removed.exe",
                                        signer.environment)
    for tool in ("openssl", "osslsigncode"):
        given = signer.given(tool)
        assert given, f"{tool} never ran: the stand-in saw nothing"
        assert not [each for each in given if SECRET in each], f"the password was given to {tool}"


@pytest.mark.parametrize("fault, timestamp_url, words", [
    ("another key's file", "", "osslsigncode signed with another certificate (CN=Another signer) than the one checked"),
    ("signs, then ends with 1", "", "osslsigncode could not sign launcher.exe with a key file"),
    ("signs, then ends with 1, asked for a stamp", "http://127.0.0.1:1/", "osslsigncode could not sign launcher.exe with a key file"),
])
def test_what_osslsigncode_made_is_judged_not_taken_on_its_word(pki: Pki, tmp_path: Path, fault: str, timestamp_url: str,
                                                               words: str) -> None:
    signer = Signer(tmp_path, pki, fail="osslsigncode" if "ends with 1" in fault else "")
    who = pki.code_signing("Throw-away signer")
    key = signer.key_file(pki.code_signing("Another signer") if fault == "another key's file" else who, "key")
    with pytest.raises(SigningFailed) as refused:
        signer.sign(["-pkcs12", str(key), "-readpass", str(signer.password)], who, timestamp_url)
    assert words in str(refused.value)


def test_a_signature_osslsigncode_says_it_removed_is_looked_at(pki: Pki, tmp_path: Path) -> None:
    exe = tmp_path / "signed.exe"
    exe.write_bytes(osslsigncode_sign(tmp_path, pe_file(), pki.code_signing("Throw-away signer")))
    # It removes the signature, then ends with 1: not taken.
    failing = Signer(tmp_path / "failing", pki, fail="osslsigncode")
    assert not same_build.without_signature(failing.work, exe, tmp_path / "removed.exe", failing.environment)
    # It ends with 0 and leaves the file as it was: not taken.
    idle = Signer(tmp_path / "idle", pki)
    idle_stand_in = idle.records.parent / "stand-ins/osslsigncode"
    idle_stand_in.unlink()
    idle_stand_in.write_text(f'#!/bin/sh\ncp "{exe}" "$5"\n')
    idle_stand_in.chmod(stat.S_IRWXU)
    assert not same_build.without_signature(idle.work, exe, tmp_path / "removed.exe", idle.environment)


def test_a_signature_that_cannot_be_read_is_refused_not_taken_for_none(pki: Pki, tmp_path: Path) -> None:
    signer = Signer(tmp_path, pki)
    exe = bytearray(osslsigncode_sign(tmp_path, pe_file(), pki.code_signing("Throw-away signer")))
    signed_data = bytes.fromhex("06092a864886f70d010702")  # the content type, signedData
    where = exe.rindex(signed_data)
    exe[where + len(signed_data) - 1] = 0x01  # data, which signs nothing
    damaged = tmp_path / "damaged.exe"
    damaged.write_bytes(exe)
    with pytest.raises(SignedFileRefused, match="cannot be read as a signed program: its signature cannot be read"):
        check_signed_elsewhere(signer.work, damaged, signer.unsigned, signer.chains, signer.environment)
