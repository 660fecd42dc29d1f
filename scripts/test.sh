#!/bin/bash
# Runs the test suites (docs/testing.md says what each covers) side by side, as many at once as
# the machine has cores, after the builds they need:
#   scripts/test.sh             every suite
#   scripts/test.sh SUITE...    those alone, with the builds they need
#   scripts/test.sh --list      the suites' names and what each is
# Each suite runs in a process group of its own with a temporary folder, a Wine prefix and (where
# it shows windows) an X display of its own, so that none sees another's files or processes. Its
# whole output goes to build/test-logs/<suite>.log, its cases to build/test-results/<suite>.xml
# (JUnit). While they run, one progress line, in place on a terminal, else a line at each start
# and end. At the end a line per suite (result, time, cases), the last lines and the log of each
# that failed, and the last line "suites: N passed, N failed". Exit status 0 only if all passed;
# no suite is retried. A signal ends every suite, then this, by that signal.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
checkout=$PWD

# The suites, longest first so that the longest starts first: name, the preset it needs built
# ("" for none), how its cases are reported (ctest, pytest, or the lines of its output), and
# what it is.
order=(kit timed windows release interrupts fuzz token caller verify python workflow runner host docs)
declare -A needs=() reports=() about=()
suite() { needs[$1]=$2 reports[$1]=$3 about[$1]=$4; }
suite kit windows lines "the self-test kit under Wine, as a user runs it, from awkward folders, with planted faults"
suite timed windows lines "the self-test kit's timed cases under load, and faults planted in the launcher failing them"
suite windows windows ctest "the windows preset's tests: the launcher's build checks and end-to-end cases under Wine"
suite release windows lines "releases as packagers make them, signed with a key file, every bad setting"
suite interrupts windows lines "a release, the kit's build and verify-release, signalled at any moment"
suite fuzz "" ctest "a bounded fuzz run of the path composition (LAUNCHER_FUZZ_SECONDS, default 60)"
suite token windows lines "signing on a token (SoftHSM2) and a file signed elsewhere"
suite caller windows lines "a release from the caller's environment: locales, variables, other users"
suite verify windows lines "verify-release on good, signed, tampered and uncheckable releases"
suite python "" pytest "the release tooling's types, lint and unit tests, and the soak tool's"
suite workflow windows lines "the Windows workflow against its schema and this checkout"
suite runner "" lines "this command: its list, a suite alone, its reports, a pipe and a signal"
suite host host ctest "the host preset: the launcher's logic on the simulated platform"
suite docs "" pytest "the pages against the code: messages, settings, arguments"

# run_<suite> <report>: what each runs, in its own group, its output to its log; <report> is
# the JUnit file that ctest or pytest writes.
run_kit() { tests/windows/kit/kit_under_wine_test.sh; }
run_timed() { tests/windows/kit/kit_timed_test.sh; }
run_windows() {
    source scripts/display.sh
    ensure_display
    ctest --preset windows --output-junit "$1"
}
run_release() { tests/release/release_test.sh; }
run_interrupts() { tests/release/interrupt_test.sh; }
run_fuzz() {
    cmake --preset fuzz -DLAUNCHER_FUZZ_SECONDS="${LAUNCHER_FUZZ_SECONDS:-60}" >/dev/null &&
        cmake --build --preset fuzz && ctest --preset fuzz --output-junit "$1"
}
run_token() { tests/release/token_signing_test.sh; }
run_caller() { tests/release/caller_environment_test.sh; }
run_verify() { tests/release/verify_release_test.sh; }
run_python() {
    /usr/bin/python3 -I -B -m mypy --strict release tests/soak/soak.py tests/junit.py &&
        /usr/bin/python3 -I -B -m pyflakes release tests/release/unit tests/release/release_documents_check.py tests/soak tests/docs tests/junit.py &&
        /usr/bin/python3 -I -B -m pytest -q -p no:cacheprovider --junitxml="$1" tests/release/unit tests/soak
}
run_workflow() { tests/ci/workflow_test.sh; }
run_runner() { tests/ci/test_command_test.sh; }
run_host() { ctest --preset host --output-junit "$1"; }
run_docs() { /usr/bin/python3 -I -B -m pytest -q -p no:cacheprovider --junitxml="$1" tests/docs; }

if [ "${1:-}" = --list ]; then
    for name in "${order[@]}"; do printf '%-11s %s\n' "$name" "${about[$name]}"; done
    exit 0
fi
chosen=()
for name in "$@"; do
    [ -n "${needs[$name]+set}" ] || { echo "test.sh: no suite \"$name\" (scripts/test.sh --list names them)" >&2; exit 2; }
done
for name in "${order[@]}"; do
    if (($# == 0)) || [[ " $* " == *" $name "* ]]; then chosen+=("$name"); fi
done

scripts/install-deps.sh || exit 1
logs=$checkout/build/test-logs results=$checkout/build/test-results
# Elsewhere where asked: the test of this command runs it inside itself.
if [ -n "${TEST_OUTPUT_DIR:-}" ]; then logs=$TEST_OUTPUT_DIR/test-logs results=$TEST_OUTPUT_DIR/test-results; fi
rm -rf "$logs" "$results"
mkdir -p "$logs" "$results" || exit 1
scratch=$(mktemp -d) || exit 1
chmod 755 "$scratch"  # a suite's cases that run as another user reach their folders
declare -A group=() status=() began=() took=()
ended_all() {
    local name _
    for name in "${!group[@]}"; do kill -TERM -- "-${group[$name]}" 2>/dev/null; done
    # A suite whose cases catch SIGTERM themselves may go on: 5 s, then SIGKILL.
    for _ in $(seq 50); do
        for name in "${!group[@]}"; do kill -0 -- "-${group[$name]}" 2>/dev/null || unset "group[$name]"; done
        ((${#group[@]} == 0)) && break
        sleep 0.1
    done
    for name in "${!group[@]}"; do kill -KILL -- "-${group[$name]}" 2>/dev/null; done
    wait 2>/dev/null
    # The servers of the suites' prefixes (the windows suite's is the preset's), with the folder
    # of their sockets in the scratch folder, which goes with them.
    local prefixes=("$scratch"/*/wine-prefix)
    [[ " ${chosen[*]} " != *" windows "* ]] || prefixes+=("$checkout/build/windows/wine-prefix")
    for prefix in "${prefixes[@]}"; do
        [ -d "$prefix" ] && TMPDIR=$scratch WINEPREFIX=$prefix wineserver -k 2>/dev/null
    done
    rm -rf "$scratch"
}
trap ended_all EXIT
# A reader that has gone (| head) ends it by SIGPIPE, after the EXIT trap.
interrupted() {
    echo >&2
    echo "test.sh: interrupted (SIG$1)" >&2
    ended_all
    trap - EXIT "$1"
    kill "-$1" $$
}
trap 'interrupted INT' INT
trap 'interrupted TERM' TERM
trap 'interrupted HUP' HUP

# Shown in place on a terminal; as plain lines where the output is a pipe, a file or CI.
if [ -t 1 ] && [ -z "${CI:-}" ]; then live=1; else live=0; fi
started=$SECONDS
elapsed() { printf '%d:%02d' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }
progress() {
    local running=() name
    for name in "${!group[@]}"; do running+=("$name"); done
    if ((live)); then
        printf '\r\033[K[%s] %d of %d suites done; running: %s' "$(elapsed)" "${#status[@]}" "${#chosen[@]}" "${running[*]:-none}"
    fi
}
said() { if ((live)); then printf '\r\033[K%s\n' "$1"; else echo "$1"; fi; progress; }

# The builds the chosen suites need, one after another (each uses every core).
declare -A built=()
for preset in host windows; do
    for name in "${chosen[@]}"; do
        [ "${needs[$name]}" = "$preset" ] || continue
        said "[$(elapsed)] building the $preset preset"
        if cmake --preset "$preset" >"$logs/build-$preset.log" 2>&1 && cmake --build --preset "$preset" >>"$logs/build-$preset.log" 2>&1; then
            built[$preset]=passed
        else
            built[$preset]=failed
            said "[$(elapsed)] the $preset preset does not build: its suites are not run (build/test-logs/build-$preset.log)"
        fi
        break
    done
done

start_suite() {
    local name=$1
    mkdir -p "$scratch/$name/tmp"
    chmod 1777 "$scratch/$name/tmp"  # as /tmp is
    # Job control gives the suite a process group of its own, which the end of this ends.
    set -m
    (
        unset DISPLAY
        export TMPDIR="$scratch/$name/tmp" TEST_WINEPREFIX="$scratch/$name/wine-prefix"
        "run_$name" "$results/$name.xml"
    ) </dev/null >"$logs/$name.log" 2>&1 &
    group[$name]=$!
    set +m
    began[$name]=$SECONDS
    said "[$(elapsed)] started $name"
}

end_suite() {
    local name=$1 code=$2
    unset "group[$name]"
    took[$name]=$((SECONDS - began[$name]))
    status[$name]=$code
    if [ "${reports[$name]}" = lines ] || [ ! -s "$results/$name.xml" ]; then
        /usr/bin/python3 -I -B tests/junit.py of-output "$name" "$logs/$name.log" "$code" "$results/$name.xml"
    fi
    said "[$(elapsed)] $( ((code == 0)) && echo passed || echo FAILED) $name in ${took[$name]} s"
}

waiting=()
for name in "${chosen[@]}"; do
    preset=${needs[$name]}
    if [ -n "$preset" ] && [ "${built[$preset]:-}" != passed ]; then
        status[$name]="not run" took[$name]=0
        cp "$logs/build-$preset.log" "$logs/$name.log"
    else
        waiting+=("$name")
    fi
done
at_once=$(nproc)
while ((${#waiting[@]} > 0 || ${#group[@]} > 0)); do
    while ((${#waiting[@]} > 0 && ${#group[@]} < at_once)); do
        start_suite "${waiting[0]}"
        waiting=("${waiting[@]:1}")
    done
    sleep 1
    for name in "${!group[@]}"; do
        if ! kill -0 "${group[$name]}" 2>/dev/null; then
            wait "${group[$name]}"
            end_suite "$name" $?
        fi
    done
    progress
done
((live)) && printf '\r\033[K'

passed=0 failed=0
for name in "${chosen[@]}"; do
    code=${status[$name]}
    if [ "$code" = 0 ]; then result=passed passed=$((passed + 1)); else result=failed failed=$((failed + 1)); fi
    [ "$code" = "not run" ] && result="not run"
    cases=$(/usr/bin/python3 -I -B tests/junit.py count "$results/$name.xml" 2>/dev/null)
    printf 'suite: %-7s %5s s  %s%s\n' "$result" "${took[$name]}" "$name" "${cases:+ ($cases)}"
done
for name in "${chosen[@]}"; do
    [ "${status[$name]}" = 0 ] && continue
    echo
    echo "== $name failed; its last lines (the whole log: build/test-logs/$name.log):"
    tail -n 25 "$logs/$name.log"
done
echo "suites: $passed passed, $failed failed"
((failed == 0))
