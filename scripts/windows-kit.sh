#!/bin/bash
# Makes dist/launcher-<version>-selftest.zip: the end-to-end suite for a real Windows, with the
# launcher under test, the test programs, their fixtures and run-tests.cmd. Unpacked there and
# started from an elevated prompt, it needs nothing else (no CMake, compiler or network).
# The launcher in it is the windows preset's, the same bytes as the unsigned release's;
# LAUNCHER_KIT_LAUNCHER=<path> puts another in its place (a signed one, say).
# LAUNCHER_DIST_DIR puts the zip elsewhere than dist/. Relative paths in these settings are taken
# from the folder the script is started in.
set -euo pipefail
source "$(dirname "$0")/packaging.sh"
cd "$packaging_checkout"
scripts/install-deps.sh kit

dist=$(packager_path "${LAUNCHER_DIST_DIR:-$packaging_checkout/dist}")
kit_launcher=$(packager_path "${LAUNCHER_KIT_LAUNCHER:-}")
cmake --preset windows >/dev/null
cmake --build --preset windows --target selftest_kit >/dev/null
source build/windows/release.env

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name="launcher-$LAUNCHER_VERSION-selftest"
cp -r build/windows/selftest-kit "$work/$name"
if [ -n "$kit_launcher" ]; then
    cp "$kit_launcher" "$work/$name/launcher.exe"
fi
(cd "$work" && reproducible_zip "$work/$name.zip" "$name")
publish "$work/$name.zip" "$dist"
echo "self-test kit: $dist/$name.zip"
echo "  launcher.exe $(sha256sum "$work/$name/launcher.exe" | cut -d' ' -f1)"
