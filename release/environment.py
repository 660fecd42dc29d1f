"""The environment of each kind of step, made in one place.

What a run makes depends on the commit, the arguments and the settings that --help names, never
on what else the caller's shell exported. So the build's tools (git, CMake, Ninja, gcc, windres,
dpkg) get an environment built from an allowlist: the locations of things, the proxies, the
time zone, and the locale set here. Nothing it does not name reaches them."""

from __future__ import annotations

from pathlib import Path
from typing import Mapping

# Where things are, which changes no byte of a build: the tools, the home folder, the shared
# libraries, where the packager's git settings are; and the proxies, the time zone.
BUILD_ALLOWED = ("PATH", "HOME", "LD_LIBRARY_PATH", "TZ", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
                 "http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY")

# The variables known to change what the build's tools do: named in the line that says what
# was left out, and kept from the signing steps too.
BUILD_CHANGING = frozenset((
    # gcc, ld, binutils and CMake: flags, include and library folders, another compiler, object format or linker mode
    "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "RCFLAGS", "ASMFLAGS", "CC", "CXX", "RC", "CPATH", "C_INCLUDE_PATH",
    "CPLUS_INCLUDE_PATH", "OBJC_INCLUDE_PATH", "LIBRARY_PATH", "COMPILER_PATH", "GCC_EXEC_PREFIX", "DEPENDENCIES_OUTPUT",
    "SUNPRO_DEPENDENCIES", "GCC_COMPARE_DEBUG", "LDEMULATION", "GNUTARGET", "MAKEFLAGS", "NINJA_STATUS",
    # Info-ZIP's default options, GNU tar's, and what changes the text tools' behaviour
    "ZIPOPT", "ZIP", "TAR_OPTIONS", "TAPE", "GREP_OPTIONS", "POSIXLY_CORRECT", "_POSIX2_VERSION",
    # the shell's, for the scripts the tools start
    "CDPATH", "BASH_ENV", "ENV", "GLOBIGNORE", "SHELLOPTS", "BASHOPTS",
    # a language for messages that outranks the locale
    "LANGUAGE",
))
LOCALE = "C.UTF-8"  # letters, ranges and the tools' words as expected; the text stays UTF-8
FALLBACK_PATH = "/usr/local/bin:/usr/bin:/bin"


def changes_build(name: str) -> bool:
    """Whether the variable is one by which a tool of the build takes other options, flags, a
    program, a repository or a shell's habits."""
    if name in ("GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM"):
        return False  # where the packager's git settings are
    return (name in BUILD_CHANGING or name.startswith(("GIT_", "CMAKE_", "BASH_FUNC_"))
            or name.startswith("LC_") or name == "LANG")


def left_out(callers_environment: Mapping[str, str]) -> list[str]:
    """What of the caller's environment would have changed the build: its variables by name, its
    exported shell functions as function:NAME. The locale is set, not left out."""
    names = sorted(name for name in callers_environment if changes_build(name) and not name.startswith(("BASH_FUNC_", "LC_"))
                   and name != "LANG")
    functions = sorted(name[len("BASH_FUNC_"):].removesuffix("%%") for name in callers_environment if name.startswith("BASH_FUNC_"))
    return names + [f"function:{name}" for name in functions]


def build_environment(callers_environment: Mapping[str, str], temporary: Path) -> dict[str, str]:
    """The environment of the build's steps: the allowlist's variables the caller has, the locale,
    and the run's own temporary folder (windres leaves files behind where a path holds "&")."""
    environment = {name: callers_environment[name] for name in BUILD_ALLOWED if name in callers_environment}
    environment.setdefault("PATH", FALLBACK_PATH)
    environment.update(LC_ALL=LOCALE, TMPDIR=str(temporary))
    return environment


def git_environment(build: Mapping[str, str]) -> dict[str, str]:
    """The build's environment, for git reading the checkout without taking its locks."""
    return {**build, "GIT_OPTIONAL_LOCKS": "0"}


def signing_environment(callers_environment: Mapping[str, str], temporary: Path) -> dict[str, str]:
    """The environment of osslsigncode, openssl and the token's reads: the caller's, less what
    changes a build. A vendor's PKCS#11 module reads its own settings from the environment of the
    process it is loaded into (SOFTHSM2_CONF, YUBIHSM_PKCS11_CONF, ChrystokiConfigurationPath, a
    cloud KMS module's configuration and credentials), and OpenSSL its configuration and the
    system's roots (OPENSSL_CONF, SSL_CERT_FILE); no allowlist can name them all, and a signature
    does not change the build's bytes."""
    environment = {name: value for name, value in callers_environment.items() if not changes_build(name)}
    environment.setdefault("PATH", FALLBACK_PATH)
    environment.update(LC_ALL=LOCALE, TMPDIR=str(temporary))
    return environment
