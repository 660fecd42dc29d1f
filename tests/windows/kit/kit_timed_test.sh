#!/bin/bash
# The self-test kit's timed cases, tried as a user runs them under Wine (see
# kit_under_wine_test.sh), under a load of two busy processes per core: they must pass; and
# with a fault planted in the launcher, each must fail its case in the words that name it: a
# look later than a second, a retry every 200 or 50 ms, retries and looks without a sleep, a
# running program's leftover given up, a look every 1.2 s, a give-up after 8 s, a single attempt.
set -euo pipefail
cd "$(dirname "$0")/../../.."
source tests/windows/kit/wine_kit.sh

begin_work
at_end+=(stop_display)
folder="$WINEPREFIX/drive_c/users/Public/timed $$"
leftovers+=("$folder")
LAUNCHER_DIST_DIR="$work" scripts/windows-kit.sh >"$work/kit.log" 2>&1 || { cat "$work/kit.log"; fail "the kit does not build"; }
zip_file=$(echo "$work"/launcher-*-selftest.zip)

echo "the timed cases under load, with faults planted"
# planted_launcher <name> <file of launcher/> <line of it> <the line instead>: launcher.exe built
# from a copy of the checkout's sources with that one line changed, as $work/planted-<name>.exe.
planted_launcher() {
    local sources="$work/sources-$1"
    mkdir -p "$sources"
    git ls-files -z -- CMakeLists.txt CMakePresets.json LICENSE cmake launcher platform |
        tar --null -T - -cf - | tar -xf - -C "$sources"
    grep -qxF -- "$3" "$sources/launcher/$2" || fail "launcher/$2 has no line \"$3\" to plant $1 in"
    LINE=$3 REPLACEMENT=$4 perl -i -pe 'chomp; $_ = $ENV{REPLACEMENT} if $_ eq $ENV{LINE}; $_ .= "\n"' \
        "$sources/launcher/$2"
    { cmake -S "$sources" --preset windows -B "$sources/build" -DLAUNCHER_TESTS=OFF &&
        cmake --build "$sources/build" --target launcher; } >"$work/planted-$1.log" 2>&1 ||
        { tail -n 20 "$work/planted-$1.log"; fail "the launcher with $1 planted does not build"; }
    cp "$sources/build/launcher.exe" "$work/planted-$1.exe"
}
# fault <name> <file of launcher/> <line of it> <the line instead> <the case it must fail> <the
# words it fails in>: a fault to plant in the launcher.
declare -A planted_file=() planted_line=() planted_as=() planted_case=() planted_words=()
fault() { planted_file[$1]=$2 planted_line[$1]=$3 planted_as[$1]=$4 planted_case[$1]=$5 planted_words[$1]=$6; }
fault slow-look launcher.h 'constexpr DWORD WindowLookupInterval = 1000;' \
    'constexpr DWORD WindowLookupInterval = 1500;' IsLookedForFirstASecondAfterTheSetupsEnd 'looked for later than a second'
# A retry far slower than every 10 ms, found by the time the leftover takes to go alone. At 500
# ms its median of 11 runs is below the 50 ms allowed one time in a few thousand (at 200 ms, one
# in thirty: the release falls at a random moment of the retry's period); a retry of any other
# period than 10 ms is found exactly by the waits the launcher asks for (retry-50 below).
fault slow-retry launcher.h 'constexpr DWORD RemovalRetryInterval = 10;' 'constexpr DWORD RemovalRetryInterval = 500;' \
    DeletesAFileHeldOpenWithinMillisecondsOfItsRelease 'is not retried every 10 ms'
fault busy-retry launcher.h 'constexpr DWORD RemovalRetryInterval = 10;' 'constexpr DWORD RemovalRetryInterval = 0;' \
    RetriesTheLeftoverWithoutBusyWaiting 'keeps the processor busy while it retries'
fault busy-look launcher.h 'constexpr DWORD WindowLookupInterval = 1000;' 'constexpr DWORD WindowLookupInterval = 0;' \
    NeverComingUpIsWaitedForTenSecondsWithoutBusyWaiting 'keeps the processor busy while it waits'
# A running program's file refuses its deletion with "access denied": a launcher that takes that
# for a file that never gives way leaves the program's file behind.
fault running-program post_setup.cpp \
    '        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)' \
    '        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)' \
    DeletesAProgramOfThatNameOnceItHasEnded 'the leftover was not removed'
# The numbers of the launcher's page, each judged exactly by what the launcher asks of the
# system: a retry every 50 ms, a look every 1.2 s, a give-up after 8 s, a single attempt.
fault retry-50 launcher.h 'constexpr DWORD RemovalRetryInterval = 10;' 'constexpr DWORD RemovalRetryInterval = 50;' \
    RetriesTheLeftoverWithoutBusyWaiting 'does not ask for a wait of 10 ms before each attempt to delete the leftover: waits of 50 ms'
fault look-1200 launcher.h 'constexpr DWORD WindowLookupInterval = 1000;' 'constexpr DWORD WindowLookupInterval = 1200;' \
    NeverComingUpIsWaitedForTenSecondsWithoutBusyWaiting 'does not ask for a wait of 1000 ms before each look for the window: waits of 1200 ms'
fault give-up-8s launcher.h 'constexpr DWORD WindowWaitLimit = 10000;' 'constexpr DWORD WindowWaitLimit = 8000;' \
    NeverComingUpIsWaitedForTenSecondsWithoutBusyWaiting 'gave up sooner than ten seconds'
fault single-attempt post_setup.cpp '        if (DeleteFileW(commandBuffer))' \
    '        if (DeleteFileW(commandBuffer) || GetLastError() != 0)' DeletesAFileHeldOpenWithinMillisecondsOfItsRelease \
    'the leftover was not removed'
builds=()
for fault in "${!planted_line[@]}"; do
    planted_launcher "$fault" "${planted_file[$fault]}" "${planted_line[$fault]}" "${planted_as[$fault]}" &
    builds+=($!)
done
for build in "${builds[@]}"; do wait "$build"; done

# Two busy processes per core, for as long as the timed kits run.
busy=()
for _ in $(seq $((2 * $(nproc)))); do
    (while :; do :; done) &
    busy+=($!)
done
stop_load() { kill "${busy[@]}" 2>/dev/null || true; busy=(); }
at_end=(stop_load "${at_end[@]}")  # the load first

timed=$(kit_in "$folder")
timed_filter='--gtest_filter=Timed*:*LongSetup*:LeftoverRemoval.*'
started=$SECONDS
status=0
run_kit "$timed" "$timed_filter" >"$work/timed.log" 2>&1 || status=$?
last=$(kit_verdict "$work/timed.log")
[ "$status" -eq 0 ] && [[ $last =~ ^[1-9][0-9]*\ passed,\ 0\ failed,\ 0\ skipped$ ]] ||
    { grep -A 6 ": Failure" "$work/timed.log" | head -n 60; fail "under load the timed cases ended with status $status and \"$last\""; }
echo "  under a load of $((2 * $(nproc))) busy processes: $last in $((SECONDS - started)) s"
sed -n 's/^Figure: /    figure: /p' "$work/timed.log" | tr -d '\r'

# planted_fails <fault>: the kit, with the fault planted, fails its case in its words.
planted_fails() {
    local fault=$1 started=$SECONDS status=0
    cp "$work/planted-$fault.exe" "$timed/launcher.exe"
    run_kit "$timed" "--gtest_filter=*${planted_case[$fault]}*" >"$work/$fault.log" 2>&1 || status=$?
    last=$(kit_verdict "$work/$fault.log")
    [ "$status" -eq 1 ] && [ "$last" = "0 passed, 1 failed, 0 skipped" ] ||
        { tail -n 30 "$work/$fault.log"; fail "with ${planted_as[$fault]} the kit ended with status $status and \"$last\""; }
    grep -q "${planted_words[$fault]}" "$timed/launcher_e2e_tests.xml" ||
        { grep -A 8 "<failure" "$timed/launcher_e2e_tests.xml" | head -n 20; fail "with ${planted_as[$fault]} the case does not fail in the words \"${planted_words[$fault]}\""; }
    echo "  ${planted_as[$fault]}: ${planted_case[$fault]} fails, \"${planted_words[$fault]}\" ($((SECONDS - started)) s)"
    sed -n 's/^Figure: /    figure: /p' "$work/$fault.log" | tr -d '\r'
}
planted_fails slow-look
planted_fails slow-retry
planted_fails busy-retry
planted_fails busy-look
planted_fails running-program
planted_fails retry-50
planted_fails look-1200
planted_fails give-up-8s
planted_fails single-attempt
