"""scripts/release.sh: builds launcher.exe afresh from this checkout and makes
dist/launcher-<version>-win32.zip, signed where the settings ask for it."""

from __future__ import annotations

import re
from dataclasses import dataclass
from pathlib import Path
from typing import Literal, Mapping

from cryptography import x509

from release import packaging, pe, settings, trust
from release.build import BuildError, build_launcher
from release.certificates import openssl_time
from release.chains import Chains, TrustError
from release.environment import build_environment, signing_environment
from release.failures import SettingsRefused, SigningFailed
from release.key_file import check_key_file
from release.licensing import made_of_build
from release.pkcs11_token import check_token
from release.run import Run
from release.settings import Settings
from release.signing import chains_for, check_signed_elsewhere, sign
from release.work import Work

USAGE = """usage: scripts/release.sh [CMake arguments...]

Builds launcher.exe afresh from this checkout and makes dist/launcher-<version>-win32.zip:
launcher.exe, LICENSE, NOTICES.txt (the notices of the parts of other packages linked into
it), README.txt for packagers, BUILDINFO (what a rebuild needs, for scripts/verify-release.sh),
launcher.spdx.json (its SPDX 2.3 SBOM), provenance.intoto.json (an in-toto statement of SLSA
provenance) and SHA256SUMS. The arguments go to CMake:
  -DLAUNCHER_EXECUTION_LEVEL=asInvoker|highestAvailable|requireAdministrator (the default);
      a level other than the default names the zip launcher-<version>-win32-<level>.zip
  -DLAUNCHER_URL=https://...   the program's web page, for the version resource and signature
  also -U NAME, -C <cache file> (which may set the level too), -W<warnings>, --log-level=...
Nothing else is taken from the environment: the build's tools get PATH, HOME, TMPDIR, TZ, the
proxies, LD_LIBRARY_PATH and where git's settings are (GIT_CONFIG_GLOBAL, ...), and nothing
else; the run names the variables it knows would have changed the build (CFLAGS, CXXFLAGS,
LDFLAGS, GNUTARGET, ZIPOPT, CMAKE_*, GIT_DIR, ...). The signing steps get the caller's
environment less those, for the token's module and OpenSSL's settings. Only files that git
tracks are built (with their changes).

Settings (relative paths are taken from the folder the script is started in):
""" + settings.release_help() + """Any of the signing settings set means: signed, or failed; one set without a way to sign is
refused.

A zip in the dist folder is this release, whole, or there is none of its name: a failed or
interrupted release removes an earlier one. Releases into the same dist folder run one at a time.

Exit status: 0 when the zip is made; 1 when it is not (the last line says why); 128 + the
signal's number when a signal ended it: 129 (SIGHUP), 130 (SIGINT, Ctrl-C), 143 (SIGTERM).
"""
# What the build of launcher.exe needs; README.txt.in and LICENSE are read from the checkout.
SOURCES = ("CMakeLists.txt", "CMakePresets.json", "LICENSE", "cmake", "launcher", "platform")
KEY_FILE, TOKEN, STAMP = settings.of("key file"), settings.of("token"), settings.of("stamp")
# What each way of signing cannot do without.
KEY_FILE_NEEDS, TOKEN_NEEDS = settings.required("key file"), settings.required("token")


def and_list(names: tuple[str, ...] | list[str]) -> str:
    """"A and B", "A, B and C"."""
    return " and ".join(names) if len(names) < 3 else f"{', '.join(names[:-1])} and {names[-1]}"


HOW_TO_SIGN = f"{and_list(TOKEN_NEEDS)} for a key on a token, or {and_list(KEY_FILE_NEEDS)} for a key file"


# How a release is signed: not at all, with a key file (PKCS#12), on a token (PKCS#11), or elsewhere.
Way = Literal["none", "file", "token", "elsewhere"]


@dataclass
class Signing:
    way: Way
    timestamp_url: str
    seconds: int


def signing_of(inputs: Settings) -> Signing:
    """Which way the settings sign, refusing settings of two ways, and any signing setting set
    without a way to sign, naming what is missing."""
    file_settings = [name for name in KEY_FILE if inputs.value(name)]
    token_settings = [name for name in TOKEN if inputs.value(name)]
    stamp_settings = [name for name in STAMP if inputs.value(name)]
    timestamp_url = inputs.value("LAUNCHER_SIGN_TIMESTAMP_URL")
    way: Way = "token" if token_settings else "file" if file_settings else "none"
    if inputs.value("LAUNCHER_SIGNED_EXE"):
        others = file_settings + token_settings + stamp_settings
        if others:
            raise SettingsRefused(f"LAUNCHER_SIGNED_EXE (a file signed elsewhere) is set, and so is {' '.join(others)}: a signed "
                                  "file is packed as it is, so set LAUNCHER_SIGNED_EXE alone (with LAUNCHER_SIGN_CA_FILE, where asked)")
        way = "elsewhere"
    if inputs.value("LAUNCHER_SIGN_CA_FILE") and way == "none":
        raise SettingsRefused("asked to judge a signature against LAUNCHER_SIGN_CA_FILE, but nothing is signed: set it with "
                              f"{HOW_TO_SIGN}, or with LAUNCHER_SIGNED_EXE for a file signed elsewhere")
    if stamp_settings and way == "none":
        raise SettingsRefused(f"asked to sign ({' '.join(stamp_settings)}), but no key is set: {HOW_TO_SIGN}")
    if file_settings and token_settings:
        raise SettingsRefused(f"asked to sign with a key file ({' '.join(file_settings)}) and with a token "
                              f"({' '.join(token_settings)}): set the one or the other")
    required = {"file": ("with a key file", KEY_FILE_NEEDS), "token": ("with a token", TOKEN_NEEDS)}
    if way in required:
        purpose, names = required[way]
        missing = [name for name in names if not inputs.value(name)]
        if missing:
            raise SettingsRefused(f"asked to sign {purpose}, but {and_list(missing)} {'is' if len(missing) == 1 else 'are'} not set")
    asked_seconds = inputs.value("LAUNCHER_SIGN_TIMESTAMP_SECONDS")
    seconds = asked_seconds or "120"
    if way in ("file", "token"):
        if not re.fullmatch(r"[0-9]{1,6}", seconds) or int(seconds) == 0:
            raise SettingsRefused("LAUNCHER_SIGN_TIMESTAMP_SECONDS must be a positive whole number of seconds (at most 999999), "
                                  f"not \"{seconds}\"")
        if asked_seconds and not timestamp_url:
            raise SettingsRefused("LAUNCHER_SIGN_TIMESTAMP_SECONDS is set, but LAUNCHER_SIGN_TIMESTAMP_URL is not: the time limit "
                                  "is the time-stamp authority's, and no authority is asked; set both, or neither")
    return Signing(way, timestamp_url, int(seconds))  # no other way of signing reads it, and it was checked


def set_path(inputs: Settings, name: str) -> Path:
    """The path of a setting that signing_of found set."""
    found = inputs.path(name)
    assert found, name
    return found


@dataclass
class Credentials:
    """What signing needs, checked before the build: the roots the signature will be judged
    against, the key's certificate chain (none for a file signed elsewhere) and osslsigncode's
    options for the key."""
    chains: Chains
    chain: list[x509.Certificate]
    options: list[str]


def checked_credentials(work: Work, signing: Signing, inputs: Settings,
                        signing_env: Mapping[str, str]) -> Credentials | None:
    """Before the build, the credentials of the way of signing; none where the release is unsigned."""
    if signing.way == "none":
        return None
    try:
        chains = chains_for(work, inputs.path("LAUNCHER_SIGN_CA_FILE"), signing_env)
    except TrustError as error:
        raise SigningFailed(error.headline) from None
    if signing.way == "file":
        return Credentials(chains, *check_key_file(work, set_path(inputs, "LAUNCHER_SIGN_PKCS12"),
                                                   set_path(inputs, "LAUNCHER_SIGN_PASSWORD_FILE"), signing_env))
    if signing.way == "token":
        return Credentials(chains, *check_token(work, set_path(inputs, "LAUNCHER_SIGN_PKCS11_MODULE"),
                                                inputs.value("LAUNCHER_SIGN_KEY"), inputs.path("LAUNCHER_SIGN_CERTS"),
                                                set_path(inputs, "LAUNCHER_SIGN_PIN_FILE"), signing_env))
    return Credentials(chains, [], [])


def release(run: Run, checkout: Path, arguments: list[str], inputs: Settings) -> None:
    packaging.name_the_zip(run, checkout, arguments, "win32")
    run.publisher.lock(inputs.path("LAUNCHER_DIST_DIR") or checkout / "dist")
    signing = signing_of(inputs)
    work = packaging.start_work(run, inputs)
    build_env = build_environment(inputs.environment, work.files.tmp)
    signing_env = signing_environment(inputs.environment, work.files.tmp)
    tools = {"none": ["release"], "file": ["release", "signing"], "elsewhere": ["release", "signing"],
             "token": ["release", "signing", "token-signing"]}[signing.way]
    work.logged("installing the release's tools", ["bash", str(checkout / "scripts/install-deps.sh"), *tools], build_env)
    source = packaging.read_sources(work, checkout, inputs, build_env)

    credentials = checked_credentials(work, signing, inputs, signing_env)

    # A fresh build folder of the windows preset: what is released is what the tests test.
    build = work.files.build
    values, zip_name = build_launcher(work, run.publisher, source.checkout, SOURCES, "win32", build, ["launcher"],
                                      ["-DLAUNCHER_TESTS=OFF", *arguments], build_env)
    made = made_of_build(work, build, build_env)
    level = pe.manifest_level((build / "launcher.exe").read_bytes())
    if level != values["LAUNCHER_EXECUTION_LEVEL"]:
        raise BuildError(f"the manifest of launcher.exe asks for \"{level}\", not for the configured {values['LAUNCHER_EXECUTION_LEVEL']}")
    package = work.files.package(zip_name)
    package.mkdir()
    exe = package / "launcher.exe"
    signed = None
    if credentials and signing.way == "elsewhere":
        signed_elsewhere = set_path(inputs, "LAUNCHER_SIGNED_EXE")
        signed = check_signed_elsewhere(work, signed_elsewhere, build / "launcher.exe", credentials.chains, signing_env)
        exe.write_bytes(signed_elsewhere.read_bytes())
    elif credentials:
        signing_with = str(set_path(inputs, "LAUNCHER_SIGN_PKCS12")) if signing.way == "file" else inputs.value("LAUNCHER_SIGN_KEY")
        signed = sign(work, build / "launcher.exe", exe, credentials.options, credentials.chain[0], signing_with,
                      values, signing.timestamp_url, signing.seconds, credentials.chains, signing_env)
    else:
        exe.write_bytes((build / "launcher.exe").read_bytes())
    judgement = signed.judgement if signed else None
    for line in signed.warnings if signed else []:
        run.complain(f"warning: {line}")
    # README.txt says what the exe's own signature says, whatever the roots here: so that a
    # rebuild of this commit, given the signed exe, writes the same README.txt.
    signature = trust.line([judgement] if judgement else [])
    sums = packaging.package_documents(work, checkout, source, values, level, signature, made, package, build_env)
    published = packaging.zip_and_publish(run.publisher, work.files.zip(zip_name), package, source.epoch)

    run.say(f"release: {published}", *(f"  {line}" for line in sums.splitlines()),
            f"  launcher.exe asks for {level}", f"  {said_of_signature(judgement, signing)}")


def said_of_signature(judgement: trust.Judgement | None, signing: Signing) -> str:
    """The release's last line: who signed launcher.exe, its stamp, when it was judged, its chain."""
    if judgement is None:
        return f"launcher.exe is unsigned (set {and_list(TOKEN_NEEDS)}, or {and_list(KEY_FILE_NEEDS)}, to sign it)"
    judged = f"({judgement.validity()}; {judgement.chain_words()})"
    if signing.way == "elsewhere":
        return f"launcher.exe is this build, {judgement.described()} {judged}"
    if judgement.stamp and not judgement.stamp.fault:
        return (f"launcher.exe is signed by {judgement.signer_name}, time-stamped by {signing.timestamp_url} at "
                f"{openssl_time(judgement.stamp.time)} {judged}")
    return f"launcher.exe is signed by {judgement.signer_name}, not time-stamped {judged}"
