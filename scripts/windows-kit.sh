#!/bin/bash
# Makes dist/launcher-<version>-selftest.zip: the end-to-end suite for a real Windows, with the
# launcher under test, the test programs, their fixtures and run-tests.cmd. Unpacked there and
# started from an elevated prompt, it needs nothing else (no CMake, compiler or network).
# It is built as the release is: a build folder of its own, the project's flags only, and the
# CMake arguments given here (the same as the release's give the same launcher.exe; a level
# other than requireAdministrator names the zip launcher-<version>-selftest-<level>.zip).
# LAUNCHER_KIT_LAUNCHER=<path> puts another launcher.exe in its place (a signed one, say); the
# last line says which it is: this build, unsigned or signed by whom, or another file.
# LAUNCHER_DIST_DIR puts the zip elsewhere than dist/. Relative paths in these settings are taken
# from the folder the script is started in. Like the release, a zip of its name in the dist
# folder is this kit, whole, or there is none.
set -euo pipefail
packaging_script=self-test-kit
packaging_kind=selftest
# The kit builds the launcher, its end-to-end tests, the demo and the benchmark.
packaging_sources=(CMakeLists.txt CMakePresets.json LICENSE cmake launcher platform tests demo bench)
source "$(dirname "$0")/packaging.sh"
source "$(dirname "$0")/signing.sh"
packaging_begin

if wants_help "$@"; then
    sed -n '2,12s/^# \{0,1\}//p' "$0" || true  # a reader that has gone is no failure
    exit 0
fi

kit_launcher=$(packager_path "${LAUNCHER_KIT_LAUNCHER:-}")
name_the_zip "$@"
lock_dist "$(packager_path "${LAUNCHER_DIST_DIR:-$packaging_checkout/dist}")"
if [ -n "$kit_launcher" ] && [ ! -f "$kit_launcher" ]; then
    fail "LAUNCHER_KIT_LAUNCHER: $kit_launcher is no file"
fi

start_work
tools=(kit)
# Telling a launcher.exe given in its place: this build, signed or not, or another file.
if [ -n "$kit_launcher" ]; then tools+=(signing); fi
logged "installing the kit's tools" "$packaging_checkout/scripts/install-deps.sh" "${tools[@]}"
read_git_checkout
read_source_date

build="$packaging_work/build"
build_launcher "$build" selftest_kit "$@"

kit="$packaging_work/$packaging_name"
cp -r "$build/selftest-kit" "$kit"
launcher_is="this build"
if [ -n "$kit_launcher" ]; then
    cp "$kit_launcher" "$kit/launcher.exe"
    launcher_is="from LAUNCHER_KIT_LAUNCHER: $(which_build "$kit_launcher" "$build/launcher.exe")"
fi
launcher_sum=$(sha256sum "$kit/launcher.exe" | cut -d' ' -f1)
cd "$packaging_work"
reproducible_zip "$packaging_work/$packaging_name.zip" "$packaging_name"
publish "$packaging_work/$packaging_name.zip"
say "self-test kit: $packaging_dist/$packaging_name.zip" "  launcher.exe $launcher_sum, $launcher_is"
