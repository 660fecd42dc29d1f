#!/bin/bash
# Runs every test: the host build on the simulated platform (ASan, UBSan); the Windows build,
# its end-to-end suite (under code pages 932 and 1252) and build checks under Wine and Xvfb;
# the release (reproducible, signed with a throw-away certificate from a key file, a SoftHSM2
# token or elsewhere, from whatever environment the caller's shell holds, checked against its
# source by verify-release) and the self-test kit run as a user would; the Windows workflow
# checked against its schema and this checkout; and a bounded fuzz run of the path code
# (LAUNCHER_FUZZ_SECONDS, default 60).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
scripts/install-deps.sh || exit 1
source scripts/display.sh

status=0

echo "== host preset"
{ cmake --preset host >/dev/null && cmake --build --preset host && ctest --preset host; } || status=1

echo "== windows preset"
ensure_display
if cmake --preset windows >/dev/null && cmake --build --preset windows; then
    ctest --preset windows || status=1
    echo "== release"
    tests/release/release_test.sh || status=1
    echo "== release from the caller's environment"
    tests/release/caller_environment_test.sh || status=1
    echo "== release signed on a token, or elsewhere"
    tests/release/token_signing_test.sh || status=1
    echo "== a release checked against its source"
    tests/release/verify_release_test.sh || status=1
    echo "== self-test kit"
    tests/windows/kit/kit_under_wine_test.sh || status=1
    echo "== Windows workflow"
    tests/ci/workflow_test.sh || status=1
    WINEPREFIX="$PWD/build/windows/wine-prefix" wineserver -k 2>/dev/null || true
else
    status=1
fi

echo "== fuzz preset"
{ cmake --preset fuzz -DLAUNCHER_FUZZ_SECONDS="${LAUNCHER_FUZZ_SECONDS:-60}" >/dev/null &&
  cmake --build --preset fuzz && ctest --preset fuzz; } || status=1

exit $status
