#!/bin/bash
# Interrupts at any moment of the three commands: a release, the self-test kit's build and
# verify-release of a zip. Each is run whole first, to learn how long it takes; then started
# again and again, and signalled at moments spread over that time: Ctrl-C (SIGINT to its process
# group, as a terminal sends it), SIGTERM and SIGHUP (to the script alone, as a service manager
# or a closed terminal sends them). Each time it must end within 5 s of the signal, having died
# of it, or, where its zip was already in place, with status 0 and that zip whole; with no
# traceback, no process of it left running, nothing left in the temporary folder; and in the dist
# folder nothing but its whole zip or nothing, an earlier zip of its name removed once the run
# has said it was interrupted.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/release/release_cases.sh
begin_test
# Every run's temporary things go here, so that what one leaves behind, and what still runs, is seen.
tmp="$work/tmp"
mkdir "$tmp"
export TMPDIR=$tmp
limit=600  # for a whole run: one that hangs fails the test in its own words

# whole <dist> <script> [arguments...]: the command run whole, into <dist>; prints its seconds,
# to the millisecond.
whole() {
    local dist=$1 script=$2 started
    shift 2
    started=$(date +%s%N)
    LAUNCHER_DIST_DIR="$dist" in_time "$script, uninterrupted" "scripts/$script" "$@" >"$dist.log" 2>&1 ||
        { cat "$dist.log"; fail "$script, uninterrupted, failed"; }
    LC_ALL=C awk -v ns="$(($(date +%s%N) - started))" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

# interrupted <case> <signal> <seconds> <zip> <whole zip> <script> [arguments...]: the command,
# signalled <seconds> after its start, and all that is promised checked. <zip> is the name of the
# zip it makes ("" for none), <whole zip> what an uninterrupted run made of it.
interrupted() {
    local case=$1 signal=$2 seconds=$3 zip=$4 whole_zip=$5 script=$6 dist="$work/$1"
    shift 6
    mkdir -p "$dist"
    [ -z "$zip" ] || echo "an earlier release" >"$dist/$zip"
    (exec setsid perl -e "$ends_how" "$dist.how" env LAUNCHER_DIST_DIR="$dist" "scripts/$script" "$@") >"$dist.log" 2>&1 &
    local group=$!
    sleep "$seconds"
    stopped "$case" "$signal" "$group" "$dist"
    local said="the signal"
    if [ "$how" = "status 0" ] && [ -n "$zip" ]; then
        # Signalled once its zip was in place: the run has succeeded, and its zip is whole.
        [ "$(ls -A "$dist")" = "$zip" ] && cmp -s "$dist/$zip" "$whole_zip" ||
            fail "$case: ended with status 0, and the dist folder holds: $(ls -A "$dist")"
        said="status 0, its zip whole"
    elif [ "$how" = "status 0" ] && [ -z "$zip" ]; then
        # Signalled as its verdict was said, or after: that verdict stands, and is the last line.
        tail -n 1 "$dist.log" | grep -q "^verified: " || fail "$case: ended with status 0 after SIG$signal: $(cat "$dist.log")"
        said="status 0, its verdict said"
    else
        [ "$how" = "signal $(kill -l "$signal")" ] || fail "$case: did not die of SIG$signal: it ended with $how: $(cat "$dist.log")"
        if grep -q "^[a-z-]*: interrupted (SIG$signal)" "$dist.log" || [ -z "$zip" ]; then
            [ -z "$(ls -A "$dist")" ] || fail "$case: left in the dist folder: $(ls -A "$dist")"
        else
            # Killed before the run had begun (in sh, or as Python started): nothing of it there.
            [ "$(ls -A "$dist")" = "$zip" ] && [ "$(cat "$dist/$zip")" = "an earlier release" ] ||
                fail "$case: died before its run began, and the dist folder holds: $(ls -A "$dist")"
            said="the signal, before its run began"
        fi
    fi
    rm -rf "$dist" "$dist.log" "$dist.how" "$dist.how.pid"
    echo "    SIG$signal at $seconds s: ended by $said in $ended_in ms, nothing left"
}

# at_moments <case> <seconds of a whole run> <zip> <whole zip> <script> [arguments...]: the
# command signalled at eight moments spread over a whole run's time, the signals taken in turn.
at_moments() {
    local case=$1 total=$2 zip=$3 whole_zip=$4 script=$5 signals=(INT TERM INT HUP INT TERM INT INT) index
    shift 5
    echo "  $case: $total s whole"
    for index in "${!signals[@]}"; do
        interrupted "$case-$index" "${signals[$index]}" "$(LC_ALL=C awk -v t="$total" -v i="$index" 'BEGIN { printf "%.2f", t * (2 * i + 1) / 16 }')" \
            "$zip" "$whole_zip" "$script" "$@"
    done
}

echo "a release, interrupted at any moment"
seconds=$(whole "$work/release" release.sh)
zip=$(cd "$work/release" && ls -- *.zip)
cp "$work/release/$zip" "$work/whole-release.zip"
# Ctrl-C as it starts (sh, then Python and its imports, about 0.03 to 0.06 s in, then the first
# tools): every 10 ms of its first 0.2 s, then three more.
echo "  release: as it starts"
mapfile -t moments < <(LC_ALL=C seq 0.02 0.01 0.2)
for moment in "${moments[@]}" 0.3 0.5 0.7; do
    interrupted "release-starting-$moment" INT "$moment" "$zip" "$work/whole-release.zip" release.sh
done
at_moments "release" "$seconds" "$zip" "$work/whole-release.zip" release.sh

echo "the self-test kit's build, interrupted at any moment"
seconds=$(whole "$work/kit" windows-kit.sh)
kit_zip=$(cd "$work/kit" && ls -- *.zip)
cp "$work/kit/$kit_zip" "$work/whole-kit.zip"
at_moments "kit" "$seconds" "$kit_zip" "$work/whole-kit.zip" windows-kit.sh

echo "verify-release, interrupted at any moment"
seconds=$(whole "$work/verify" verify-release.sh "$work/whole-release.zip")
grep -q "^verified: " "$work/verify.log" || { cat "$work/verify.log"; fail "the release does not verify"; }
at_moments "verify" "$seconds" "" "" verify-release.sh "$work/whole-release.zip"

echo "passed: every command, interrupted at any moment, kept its promise"
