"""The release's and the kit's arguments: what CMake options they pass on, and the zip's name."""

import pytest

from release.arguments import ArgumentError, ZipProduct, read_cmake_arguments, wants_help, zip_name


@pytest.mark.parametrize("version, level, product, name", [
    ("1.0.0", "requireAdministrator", "win32", "launcher-1.0.0-win32"),
    ("1.0.0", "asInvoker", "win32", "launcher-1.0.0-win32-asInvoker"),
    ("2.1", "highestAvailable", "selftest", "launcher-2.1-selftest-highestAvailable"),
    ("1.0.0", "../../victim", "win32", None),  # no name at all: it must never name a file elsewhere
    ("1.0.0", "", "win32", None),
    ("1.0.0", "asİnvoker", "win32", None),  # letters of ASCII only, whatever the locale
])
def test_the_zip_is_named_after_the_level_where_it_is_not_the_default(version: str, level: str, product: ZipProduct,
                                                                      name: str | None) -> None:
    assert zip_name(version, level, product) == name


@pytest.mark.parametrize("arguments, level, name_unknown_until", [
    ([], "requireAdministrator", ""),
    (["-DLAUNCHER_EXECUTION_LEVEL=asInvoker"], "asInvoker", ""),
    (["-D", "LAUNCHER_EXECUTION_LEVEL:STRING=asInvoker"], "asInvoker", ""),
    (["-DLAUNCHER_EXECUTION_LEVEL=asInvoker", "-DLAUNCHER_EXECUTION_LEVEL=highestAvailable"], "highestAvailable", ""),
    (["-DLAUNCHER_URL=https://example.org/a=b", "-Wno-dev", "--log-level=VERBOSE", "--warn-uninitialized"],
     "requireAdministrator", ""),
    (["-C", "/tmp/level.cmake"], "requireAdministrator", "CMake has read -C /tmp/level.cmake"),
    (["-ULAUNCHER_EXECUTION_LEVEL"], "requireAdministrator", "CMake has read -U LAUNCHER_EXECUTION_LEVEL"),
])
def test_the_level_is_the_last_one_given_unless_cmake_may_set_it(arguments: list[str], level: str, name_unknown_until: str) -> None:
    naming = read_cmake_arguments(arguments, "release")
    assert (naming.level, naming.name_unknown_until) == (level, name_unknown_until)


@pytest.mark.parametrize("arguments, words", [
    (["build"], "\"build\" is no CMake option that release passes on: it takes -D NAME=value"),
    (["-S/tmp"], "\"-S/tmp\" is no CMake option"),
    (["-DLAUNCHER_URL"], "\"-DLAUNCHER_URL\" is no CMake option"),
    (["-DLAUNCHER_EXECUTON_LEVEL=asInvoker"], "\"-DLAUNCHER_EXECUTON_LEVEL=asInvoker\" sets LAUNCHER_EXECUTON_LEVEL, which "
                                              "release does not take: it takes -DLAUNCHER_EXECUTION_LEVEL= and -DLAUNCHER_URL="),
    (["-D", "CMAKE_CXX_FLAGS:STRING=-O0"], "sets CMAKE_CXX_FLAGS, which release does not take"),
    (["-D"], "-D at the end of the arguments wants a value after it"),
    (["-DLAUNCHER_URL=x", "-C"], "-C at the end of the arguments"),
])
def test_what_is_no_option_passed_on_is_refused(arguments: list[str], words: str) -> None:
    with pytest.raises(ArgumentError, match=words):
        read_cmake_arguments(arguments, "release")


def test_help_is_asked_for_anywhere() -> None:
    assert wants_help(["-DLAUNCHER_URL=x", "--help"]) and wants_help(["-h"])
    assert not wants_help(["-DLAUNCHER_URL=--help"])
