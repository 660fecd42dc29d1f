"""The settings the commands take from the environment, declared once: the release's --help, its
check of which way signs, the settings verify-release keeps from its rebuilds and the tests'
list of them come from here (`python3 release/settings.py` prints the names), and
tests/docs holds docs/releasing.md's table to them."""

from __future__ import annotations

import difflib
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Literal, Mapping

Group = Literal["dist", "token", "key file", "stamp", "elsewhere", "roots", "sources", "kit"]

# The headings of the release's --help, in its order; the kit's setting is in its own --help.
HEADINGS: dict[Group, str] = {
    "dist": "",
    "token": " signing with a key on a token or an HSM (PKCS#11):",
    "key file": " or with a key file:",
    "stamp": " and for either:",
    "elsewhere": " or signed elsewhere (signtool on Windows, a signing service), alone:",
    "roots": " and for any way of signing:",
    "sources": " and where the sources are no git checkout:",
}


@dataclass(frozen=True)
class Setting:
    name: str
    group: Group
    meaning: tuple[str, ...]  # its lines in --help
    required: bool = False  # for its way of signing


SETTINGS = (
    Setting("LAUNCHER_DIST_DIR", "dist", ("where the zip goes (default: dist/ of the checkout)",)),
    Setting("LAUNCHER_SIGN_PKCS11_MODULE", "token", ("the token vendor's PKCS#11 module (a .so)",), True),
    Setting("LAUNCHER_SIGN_KEY", "token", ("a pkcs11: URI (RFC 7512) of the private key, without a PIN",), True),
    Setting("LAUNCHER_SIGN_CERTS", "token", ("a PEM file of the certificate and its chain (default: the",
                                             "token's certificate of the key's id)")),
    Setting("LAUNCHER_SIGN_PIN_FILE", "token", ("a file holding the user PIN, tried once",), True),
    Setting("LAUNCHER_SIGN_PKCS12", "key file", ("a PKCS#12 file of a code-signing key and certificate",), True),
    Setting("LAUNCHER_SIGN_PASSWORD_FILE", "key file", ("a file holding its password",), True),
    Setting("LAUNCHER_SIGN_TIMESTAMP_URL", "stamp", ("an RFC 3161 time-stamp authority, asked once",)),
    Setting("LAUNCHER_SIGN_TIMESTAMP_SECONDS", "stamp", ("how long it may take to answer (default 120)",)),
    Setting("LAUNCHER_SIGNED_EXE", "elsewhere", ("this build's launcher.exe, signed there: packed once proven",
                                                 "to be this build with one valid signature")),
    Setting("LAUNCHER_SIGN_CA_FILE", "roots", ("the roots a signature and its time stamp are judged against",
                                               "(default: the system's)")),
    Setting("SOURCE_DATE_EPOCH", "sources", ("the zip's time (1980-01-01 to 2107-12-31, what a zip can hold)",)),
    Setting("LAUNCHER_KIT_LAUNCHER", "kit", ("another launcher.exe in the kit's place (scripts/windows-kit.sh)",)),
)
NAMES = tuple(setting.name for setting in SETTINGS)
# What the project's other programs take from the environment, which a CI job may set beside the
# commands' settings: the tests' (scripts/test.sh, the Wine emulator, the workflow's check) and
# the self-test kit's on Windows.
OTHER_PROGRAMS = ("LAUNCHER_FUZZ_SECONDS", "LAUNCHER_WINE_LOCALE", "LAUNCHER_PRODUCED_ZIPS", "LAUNCHER_KIT_WORK",
                  "LAUNCHER_KIT_PROGRAM_SECONDS")


@dataclass(frozen=True)
class Settings:
    """What a command is given besides its arguments, read once in main.py: the caller's
    environment, whole (each kind of step's environment is made from it, environment.py), and the
    folder it was started in. A setting is read by its name; a path the packager gave is taken
    from that folder."""
    environment: Mapping[str, str]
    started_in: Path

    def value(self, name: str) -> str:
        assert name in NAMES, f"{name} is no setting"
        return self.environment.get(name, "")

    def path(self, name: str) -> Path | None:
        """The setting's path; None where it is not set."""
        return self.path_of(self.value(name))

    def path_of(self, value: str) -> Path | None:
        """A path the packager gave (a setting, an argument), a relative one taken from where the
        command started; None for none."""
        if not value:
            return None
        return Path(value) if value.startswith("/") else self.started_in / value


def unknown(environment: Mapping[str, str], command: str) -> str:
    """Why the environment is refused, or "": a LAUNCHER_ name that no program of the project
    takes (a misspelt setting, which would be taken for none), with the nearest that one takes."""
    taken = NAMES + OTHER_PROGRAMS
    for name in sorted(environment):
        if name.startswith("LAUNCHER_") and name not in taken:
            near = difflib.get_close_matches(name, taken, n=1, cutoff=0.8)
            if near:
                return f"{name} is no setting of {command}: did you mean {near[0]}?"
            return (f"{name} is no setting of {command}, nor of any program of this project: unset it "
                    f"(env -u {name}), or name it otherwise")
    return ""


def of(group: Group) -> tuple[str, ...]:
    return tuple(setting.name for setting in SETTINGS if setting.group == group)


def required(group: Group) -> tuple[str, ...]:
    return tuple(setting.name for setting in SETTINGS if setting.group == group and setting.required)


def release_help() -> str:
    """The settings' part of the release's --help, a line each and its heading before each group."""
    lines = []
    for group, heading in HEADINGS.items():
        if heading:
            lines.append(heading)
        for setting in SETTINGS:
            if setting.group == group:
                lines.append(f"  {setting.name:<34}{setting.meaning[0]}")
                lines += [f"  {'':<34}{more}" for more in setting.meaning[1:]]
    return "".join(line + "\n" for line in lines)


if __name__ == "__main__":
    sys.stdout.write("".join(name + "\n" for name in NAMES))
