#!/bin/bash
# Runs every test suite in turn (docs/testing.md says what each covers): the host build on the
# simulated platform; the Windows build, its end-to-end suite and build checks under Wine and
# Xvfb; the release, signing and verification tests; the self-test kit under Wine; the Python
# tools' types, lint and unit tests; the checks of the workflow and of the documentation; and
# a bounded fuzz run (LAUNCHER_FUZZ_SECONDS, default 60). At the end, one "suite:" line each
# (its result, its time, the cases its runner counted) and the last line "suites: N passed, N
# failed". Exit status 0 only if all passed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
scripts/install-deps.sh || exit 1
source scripts/display.sh

ensure_display
summary=() passed=0 failed=0
output=$(mktemp) || exit 1
trap 'stop_display; rm -f "$output"' EXIT

# record <name> <passed|failed|not run> <seconds> [<cases>]: one line of the summary.
record() {
    summary+=("$(printf 'suite: %-7s %5s s  %s%s' "$2" "$3" "$1" "${4:+ ($4)}")")
    if [ "$2" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# suite <name> <command>...: runs one suite, its output shown as it comes, and records it with
# the cases that CTest or pytest counted in its output.
suite() {
    local name=$1 start=$SECONDS status=0 cases
    shift
    echo "== $name"
    "$@" 2>&1 | tee "$output" || status=$?
    cases=$(sed -n -e 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\2 cases, \1 failed/p' \
        -e 's/^=* *\([0-9]* passed.*\) in [0-9.]*s.*$/\1/p' "$output" | tail -n 1)
    record "$name" "$([ "$status" -eq 0 ] && echo passed || echo failed)" $((SECONDS - start)) "$cases"
}

# The suites that need the windows preset built, not run where it did not build.
needs_windows=("release" "release from the caller's environment" "release signed on a token, or elsewhere"
    "a release checked against its source" "interrupts at any moment" "self-test kit" "Windows workflow")

suite "host preset" bash -c 'cmake --preset host >/dev/null && cmake --build --preset host && ctest --preset host'

start=$SECONDS
echo "== windows preset: build"
if cmake --preset windows >/dev/null && cmake --build --preset windows; then
    record "windows preset: build" passed $((SECONDS - start))
    suite "windows preset" ctest --preset windows
    suite "release" tests/release/release_test.sh
    suite "release from the caller's environment" tests/release/caller_environment_test.sh
    suite "release signed on a token, or elsewhere" tests/release/token_signing_test.sh
    suite "a release checked against its source" tests/release/verify_release_test.sh
    suite "interrupts at any moment" tests/release/interrupt_test.sh
    suite "self-test kit" tests/windows/kit/kit_under_wine_test.sh
    suite "Windows workflow" tests/ci/workflow_test.sh
    WINEPREFIX="$PWD/build/windows/wine-prefix" wineserver -k 2>/dev/null || true
else
    record "windows preset: build" failed $((SECONDS - start))
    for name in "windows preset" "${needs_windows[@]}"; do record "$name" "not run" 0; done
fi

suite "Python tools: types, lint, unit tests" bash -c '/usr/bin/python3 -I -B -m mypy --strict release tests/soak/soak.py &&
    /usr/bin/python3 -I -B -m pyflakes release tests/release/unit tests/soak tests/docs &&
    /usr/bin/python3 -I -B -m pytest -q -p no:cacheprovider tests/release/unit tests/soak'
suite "documentation" /usr/bin/python3 -I -B -m pytest -q -p no:cacheprovider tests/docs

suite "fuzz preset" bash -c 'cmake --preset fuzz -DLAUNCHER_FUZZ_SECONDS="$1" >/dev/null &&
    cmake --build --preset fuzz && ctest --preset fuzz' fuzz "${LAUNCHER_FUZZ_SECONDS:-60}"

echo
printf '%s\n' "${summary[@]}"
echo "suites: $passed passed, $failed failed"
((failed == 0))
