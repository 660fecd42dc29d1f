"""The environment of each kind of step: the build's from an allowlist, the signing steps' from the
caller's less what changes a build, and the line that names what was left out."""

from pathlib import Path

from release import environment

CALLER = {
    "PATH": "/opt/bin:/usr/bin", "HOME": "/home/packager", "TZ": "Asia/Tokyo", "LANG": "tr_TR.UTF-8",
    "LC_ALL": "de_DE.UTF-8", "LANGUAGE": "tr", "TMPDIR": "/var/tmp/packager",
    "GIT_CONFIG_GLOBAL": "/home/packager/.gitconfig", "https_proxy": "http://proxy:3128",
    "CFLAGS": "-O0", "GNUTARGET": "elf32-i386", "CMAKE_GENERATOR": "Unix Makefiles", "ZIPOPT": "-9",
    "GIT_DIR": "/elsewhere/.git", "GIT_CONFIG_PARAMETERS": "'core.worktree'='/x'", "BASH_FUNC_git%%": "() { :; }",
    "SHELLOPTS": "xtrace", "PYTHONPATH": "/home/packager/site", "SOFTHSM2_CONF": "/home/packager/softhsm2.conf",
    "ChrystokiConfigurationPath": "/etc/luna", "OPENSSL_CONF": "/home/packager/openssl.cnf", "SOME_TOOL_OPTION": "-v",
}
TEMPORARY = Path("/var/tmp/packager/launcher-release.x/tmp")


def test_the_build_gets_only_what_the_allowlist_names() -> None:
    assert environment.build_environment(CALLER, TEMPORARY) == {
        "PATH": "/opt/bin:/usr/bin", "HOME": "/home/packager", "TZ": "Asia/Tokyo",
        "GIT_CONFIG_GLOBAL": "/home/packager/.gitconfig", "https_proxy": "http://proxy:3128",
        "LC_ALL": "C.UTF-8", "TMPDIR": str(TEMPORARY),
    }


def test_the_build_has_a_path_where_the_caller_has_none() -> None:
    assert environment.build_environment({}, TEMPORARY)["PATH"] == "/usr/local/bin:/usr/bin:/bin"


def test_git_reads_without_taking_locks() -> None:
    built = environment.build_environment(CALLER, TEMPORARY)
    assert environment.git_environment(built) == {**built, "GIT_OPTIONAL_LOCKS": "0"}


def test_the_signing_steps_keep_the_modules_and_openssls_settings_but_not_the_builds() -> None:
    signing = environment.signing_environment(CALLER, TEMPORARY)
    for kept in ("SOFTHSM2_CONF", "ChrystokiConfigurationPath", "OPENSSL_CONF", "HOME", "https_proxy", "SOME_TOOL_OPTION"):
        assert signing[kept] == CALLER[kept]
    for dropped in ("CFLAGS", "GNUTARGET", "CMAKE_GENERATOR", "ZIPOPT", "GIT_DIR", "GIT_CONFIG_PARAMETERS",
                    "BASH_FUNC_git%%", "SHELLOPTS", "LANGUAGE", "LANG"):
        assert dropped not in signing
    assert (signing["LC_ALL"], signing["TMPDIR"], signing["GIT_CONFIG_GLOBAL"]) == ("C.UTF-8", str(TEMPORARY), CALLER["GIT_CONFIG_GLOBAL"])


def test_the_line_names_what_would_have_changed_the_build_in_order_functions_last() -> None:
    assert environment.left_out(CALLER) == ["CFLAGS", "CMAKE_GENERATOR", "GIT_CONFIG_PARAMETERS", "GIT_DIR", "GNUTARGET",
                                            "LANGUAGE", "SHELLOPTS", "ZIPOPT", "function:git"]
    assert environment.left_out({"PATH": "/bin", "LANG": "C.UTF-8", "GIT_CONFIG_NOSYSTEM": "1"}) == []
