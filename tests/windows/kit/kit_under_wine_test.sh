#!/bin/bash
# The self-test kit, tried as a user tries it: made by scripts/windows-kit.sh, unpacked into a
# folder of the Wine drive whose path has spaces, Japanese characters, letters that code page
# 932 cannot hold and the characters that cmd reads specially (! & % ^), and started through
# "cmd /v:on /c run-tests.cmd", with delayed expansion on. It must pass every case of the
# end-to-end suite and leave nothing behind but its report; with a failing test program planted
# in it, its last line and exit status must say so; without one of its helpers, it must say
# that, and not that it needs elevation. Then as real machines have it, side by side: with a
# launcher.exe that cannot start (quarantined), every case must still run and be counted; from
# a folder as deep as the kit allows, every case must pass; from one unit deeper, the kit must
# refuse in one line; from a read-only folder, the reports must go under %TEMP%; from a folder
# whose name has a ";", the untrusted-folder pair must be skipped with its reason. And where the
# kit must keep to itself: with a temporary folder that is not there or cannot be written, it
# must refuse in one line before any case runs; a second run in a folder where one runs must be
# refused, and the first go on; a run after one that was killed must run, and so must one whose
# lock names a process id that runs again, started at another time; a filter that selects no
# case must say so. Two kits built side by side must be the same bytes. (Its timed cases under
# load, with faults planted in the launcher: kit_timed_test.sh.)
set -euo pipefail
cd "$(dirname "$0")/../../.."
source tests/windows/kit/wine_kit.sh
# prefix_processes <prefix> <extended regex>: the ids of that prefix's processes whose command line
# matches, Wine's as it shows them (its prefix in their environment): kit tests side by side each
# have prefixes of their own, and programs of the same names.
prefix_processes() {
    local id
    for id in $(pgrep -f -- "$2"); do
        tr '\0' '\n' <"/proc/$id/environ" 2>/dev/null | grep -qxF -- "WINEPREFIX=$1" && echo "$id"
    done
    return 0
}
emulator="$PWD/tests/windows/wine-emulator.sh"

begin_work
public="$WINEPREFIX/drive_c/users/Public"
folder="$public/自己テスト café !&%^ $$"
leftovers+=("$folder")
declare -A prefix_of=() display_of=()  # the prefix and X display of each kit run side by side
# The prefixes' programs end first: a folder they hold open cannot be unmounted.
end_prefixes() {
    local prefix
    for prefix in ${prefix_of[@]+"${prefix_of[@]}"}; do
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
        WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    done
}
at_end+=(end_prefixes stop_display)
# Skipped under Wine wherever the kit runs: the error-mode case (Wine passes no error mode on to
# the programs a process starts, so the case's control cannot be met).
wine_skips=1

# Two kits of one commit, built side by side from the same sources, must be the same bytes.
LAUNCHER_DIST_DIR="$work/twin" scripts/windows-kit.sh >"$work/twin.log" 2>&1 & twin=$!
LAUNCHER_DIST_DIR="$work" scripts/windows-kit.sh >/dev/null
wait "$twin" || { cat "$work/twin.log"; fail "the second of two kits built side by side failed"; }
zip_file=$(echo "$work"/launcher-*-selftest.zip)
cmp -s "$zip_file" "$work/twin/$(basename "$zip_file")" || fail "two kits of one commit built side by side differ"
echo "two kits built side by side: the same bytes"
kit=$(unpack_zip "$zip_file" "$folder")
cases=$(cd build/windows && "$emulator" ./launcher_e2e_tests.exe --gtest_list_tests | grep -c '^  ')
before=$(ls "$kit")

kit_name=$(basename "$zip_file" .zip)
# own_prefix <name>: a Wine prefix of its own for a kit that runs side by side with the others,
# a copy of the shared one under $work (so removed at the end): Wine serves every program of a
# prefix through one wineserver, and kits that share it queue behind each other past the cases'
# timings. And an X server of its own: eleven runs side by side of one case hold some eighty of
# a server's 256 connections, and a program that finds none left has no window.
own_prefix() {
    local prefix="$work/prefix-$1"
    # Once the shared prefix's server has ended, having saved its registry: a copy taken while it
    # writes there would take a file half written, or miss one as it is renamed.
    wineserver -w 2>/dev/null || true
    cp -a "$WINEPREFIX" "$prefix"
    rm -f "$prefix/wineserver"  # names the shared prefix's server folder
    prefix_of[$1]=$prefix
    start_xvfb
    display_of[$1]=$XVFB_DISPLAY
}
# public_of <name>: C:\users\Public of that kit's prefix.
public_of() { echo "${prefix_of[$1]}/drive_c/users/Public"; }
# pad <units>: a folder name that makes the kit's own folder C:\users\Public\<name>\<kit> that long.
pad() { printf 'd%.0s' $(seq $(($1 - 17 - ${#kit_name}))); }
# The limit as the suite states it: the launcher's 250 units less the deepest case path.
suffix=$(sed -n 's/^constexpr std::size_t LongestCaseSuffix = \([0-9]*\);$/\1/p' tests/windows/support/work_area.h)
[ -n "$suffix" ] || fail "cannot read LongestCaseSuffix from tests/windows/support/work_area.h"
limit=$((250 - suffix))

for name in quarantined deepest too-deep semicolon read-only; do own_prefix "$name"; done
quarantined=$(kit_in "$(public_of quarantined)/quarantined $$")
echo "this is no program" >"$quarantined/launcher.exe"
deepest=$(kit_in "$(public_of deepest)/$(pad "$limit")")
too_deep=$(kit_in "$(public_of too-deep)/$(pad $((limit + 1)))")
semicolon=$(kit_in "$(public_of semicolon)/kit; $$")
read_only=""
if read_only=$(kit_in "$(public_of read-only)/read-only $$") &&
    mount --bind -o ro "$read_only" "$read_only" 2>/dev/null; then
    mounts+=("$read_only")
else
    read_only=""
    echo "  a read-only folder: skipped (this user cannot mount a file system)"
fi

# Started now, side by side with the runs below, and looked at after them; one after the other
# on a small machine, where kits side by side would slow each other past the cases' timings.
declare -A kit_pids=() kit_statuses=()
side_by_side=$(($(nproc) >= 8))
start_kit() {  # start_kit <name> <kit folder>: in its own prefix; its output goes to <name>.log
    if ((side_by_side)); then
        DISPLAY=${display_of[$1]} WINEPREFIX=${prefix_of[$1]} run_kit "$2" >"$work/$1.log" 2>&1 &
        kit_pids[$1]=$!
    else
        local status=0
        DISPLAY=${display_of[$1]} WINEPREFIX=${prefix_of[$1]} run_kit "$2" >"$work/$1.log" 2>&1 || status=$?
        kit_statuses[$1]=$status
    fi
}
start_kit quarantined "$quarantined"
start_kit deepest "$deepest"
start_kit too-deep "$too_deep"
start_kit semicolon "$semicolon"
[ -z "$read_only" ] || start_kit read-only "$read_only"

echo "running the kit in $kit ($cases cases)"
status=0
kit_started=$SECONDS
run_kit "$kit" >"$work/run.log" 2>&1 || status=$?
kit_seconds=$((SECONDS - kit_started))
last=$(kit_verdict "$work/run.log")
[ "$status" -eq 0 ] && [ -n "$last" ] ||
    { grep -A 6 ": Failure" "$work/run.log" | head -n 80; tail -n 40 "$work/run.log"; fail "the kit ended with status $status"; }
passing="$((cases - wine_skips)) passed, 0 failed, $wine_skips skipped"
[ "$last" = "$passing" ] || fail "the kit's last line is \"$last\", not \"$passing\""
left=$(ls "$kit")
[ "$left" = "$(printf '%s\nlauncher_e2e_tests.xml' "$before" | LC_ALL=C sort)" ] ||
    fail "a passing run left more than its report: $(comm -13 <(echo "$before") <(echo "$left") | tr '\n' ' ')"
xmllint --noout "$kit/launcher_e2e_tests.xml" || fail "the XML report is no well-formed XML"
grep -q "<testsuites tests=\"$cases\" failures=\"0\"" "$kit/launcher_e2e_tests.xml" || fail "the XML report does not say $cases cases ran without a failure"
# Above the verdict: the timed cases' figures, then what the cases noted (under Wine, that the
# error box's icon cannot be told from another process).
measured=$(grep -c '^Figure: ' "$work/run.log" || true)
noted=$(grep -c '^Note: ' "$work/run.log" || true)
((measured >= 5)) || fail "the kit lists $measured figures of its timed cases above the verdict, not 5"
grep -q "^Note: the error box's icon: an icon, but which one cannot be told" "$work/run.log" ||
    fail "the kit does not note that the error box's icon cannot be told under Wine"
[ "$(tail -n "$((measured + noted + 1))" "$work/run.log" | head -n -1 | grep -cE '^(Figure|Note): ')" -eq "$((measured + noted))" ] ||
    fail "the kit's figures and notes are not the lines just above its verdict"
echo "passed: $last in $kit_seconds s"
sed -n 's/^\(Figure\|Note\): /  \L\1: /p' "$work/run.log" | tr -d '\r'

# Planted: a test program that fails and has a disabled case, one that dies before it writes a
# report, beside a passing report of its name left from an earlier run, and one whose case passes
# but leaves a program of the kit running.
cp build/windows/planted_failure_tests.exe build/windows/planted_leftover_tests.exe "$kit/"
cp build/windows/elevation_check.exe "$kit/dies_tests.exe"
cp "$kit/launcher_e2e_tests.xml" "$kit/dies_tests.xml"
status=0
run_kit "$kit" '--gtest_filter=Launch.ReportsAMissingSetup*:Planted*' >"$work/planted.log" 2>&1 || status=$?
last=$(kit_verdict "$work/planted.log")
[ "$last" = "3 passed, 3 failed, 1 skipped" ] || fail "with planted failures the last line is \"$last\", not \"3 passed, 3 failed, 1 skipped\""
[ "$status" -ne 0 ] || fail "with planted failures the kit ended with status 0"
grep -q "^dies_tests.exe wrote no report: counted as one failed case" "$work/planted.log" ||
    fail "a program that wrote no report is not named: $(tail -n 5 "$work/planted.log")"
grep -qE '^\.\\planted_leftover_tests\.exe left 1 program running 10 s after its end: lingering_program\.exe \(id [0-9]+\); ended: counted as one failed case' "$work/planted.log" ||
    fail "a program left running by a test program is not counted as a failure: $(tail -n 8 "$work/planted.log")"
left=$(prefix_processes "$WINEPREFIX" 'lingering_program\.exe"? 600000')  # the planted program's own time
[ -z "$left" ] || fail "the program a test program left running still runs after the kit: $left"
[ ! -e "$kit/dies_tests.xml" ] || fail "the report left from an earlier run is still there"
xmllint --noout "$kit/planted_failure_tests.xml" || fail "the XML report of a failure is no well-formed XML"
grep -q '<failure message=".*planted failure' "$kit/planted_failure_tests.xml" || fail "the XML report does not hold the failure"
[ -d "$kit/e2e-work" ] || fail "a failing run removed the cases' folders, which are kept to look at"
echo "planted failures are reported: $last, exit status $status, the cases' folders kept, the program left running ended"
rm "$kit/planted_failure_tests.exe" "$kit/planted_leftover_tests.exe" "$kit/dies_tests.exe" "$kit"/*_tests.xml "$kit"/*.left-running.txt

# Where the kit keeps to itself: a temporary folder it cannot use, another run, no case at all.
# with_temporary <folder>: a script in the kit that starts run-tests.cmd with TMP and TEMP set to
# the folder (Wine takes them from its registry, not from the Unix environment).
with_temporary() {
    printf '@echo off\r\nset "TMP=%s"\r\nset "TEMP=%s"\r\nrun-tests.cmd %%*\r\n' "$1" "$1" >"$kit/with-temporary.cmd"
}
read_only_temporary="$public/read-only temporary $$"
mkdir "$read_only_temporary"
leftovers+=("$read_only_temporary")
temporaries=('C:\users\Public\no such folder')
if mount --bind -o ro "$read_only_temporary" "$read_only_temporary" 2>/dev/null; then
    mounts+=("$read_only_temporary")
    temporaries+=("C:\users\Public\read-only temporary $$")
fi
for temporary in "${temporaries[@]}"; do
    with_temporary "$temporary"
    status=0
    in_kit "$kit" wine cmd /c with-temporary.cmd >"$work/temporary.log" 2>&1 || status=$?
    said=$(tr -d '\r' <"$work/temporary.log")
    [ "$status" -eq 2 ] && [ "$said" = "The temporary folder \"$temporary\\\" (from TMP or TEMP) cannot be written: set TMP and TEMP to a folder you can write to, then start run-tests.cmd again." ] ||
        fail "with the temporary folder $temporary the kit ended with status $status and said: $said"
    [ ! -e "$kit/launcher_e2e_tests.xml" ] || fail "with the temporary folder $temporary the kit ran cases"
    echo "a temporary folder $temporary: status 2, one line"
done
rm "$kit/with-temporary.cmd"

status=0
run_kit "$kit" --gtest_filter=Lanch.* >"$work/none.log" 2>&1 || status=$?
[ "$status" -eq 1 ] && [ "$(tail -n 2 "$work/none.log" | tr -d '\r')" = "$(printf 'No case ran: the arguments (a --gtest_filter, say) selected none.\n0 passed, 0 failed, 0 skipped')" ] ||
    fail "a filter that selects no case: status $status and $(tail -n 2 "$work/none.log")"
echo "a filter that selects no case: status 1, \"No case ran\" above the verdict"

# A second run while one runs in the same folder, then a run after one that was killed.
lock_filter='--gtest_filter=Launch.StartsTheQuotedSetupOfItsFolderAndEndsSilently'
run_kit "$kit" "$lock_filter" >"$work/first.log" 2>&1 & first=$!
for _ in $(seq 300); do
    [ ! -e "$kit/run-tests.lock" ] || break
    sleep 0.1
done
[ -e "$kit/run-tests.lock" ] || fail "the first run took no lock: $(cat "$work/first.log")"
status=0
run_kit "$kit" "$lock_filter" >"$work/second.log" 2>&1 || status=$?
said=$(tr -d '\r' <"$work/second.log")
[ "$status" -eq 2 ] && [[ $said == "Another run of the kit is using \"C:\\users\\Public\\"*"\": wait until it has ended, or unpack the kit into another folder to run it there at the same time." ]] ||
    fail "a second run in the same folder ended with status $status and said: $said"
status=0
wait "$first" || status=$?
last=$(kit_verdict "$work/first.log")
[ "$status" -eq 0 ] && [[ $last =~ ^[1-9][0-9]*\ passed,\ 0\ failed,\ 0\ skipped$ ]] ||
    { tail -n 20 "$work/first.log"; fail "the first of two runs ended with status $status and \"$last\""; }
[ ! -e "$kit/run-tests.lock" ] || fail "a run that ended left its lock"
echo "a second run in the same folder: status 2, \"${said:0:50}...\"; the first: $last"
printf '4242 1\r\n' >"$kit/run-tests.lock"  # as a run that was killed leaves it
status=0
run_kit "$kit" '--gtest_filter=Launch.ReportsAMissingSetup*' >"$work/after-kill.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/after-kill.log"; fail "a run after one that was killed ended with status $status"; }
echo "a run after one that was killed: $(kit_verdict "$work/after-kill.log")"
# A lock whose process id Windows has given again: a process of that id runs, started at another
# time than the lock's, so the lock is stale all the same. The running one is a cmd.exe that
# takes a lock of its own in another folder (which tells its id and start time) and waits.
mkdir "$kit/lock-holder"
in_kit "$kit" wine cmd /c run_lock.exe take lock-holder "&" lingering_program.exe 120000 >/dev/null 2>&1 &
holder=$!
for _ in $(seq 300); do
    [ ! -s "$kit/lock-holder/run-tests.lock" ] || break
    sleep 0.1
done
read -r holder_id holder_started < <(tr -d '\r' <"$kit/lock-holder/run-tests.lock") ||
    fail "a cmd.exe that took a lock wrote none"
# That process holds the lock it names as it stands ...
cp "$kit/lock-holder/run-tests.lock" "$kit/run-tests.lock"
held=0
run_kit "$kit" '--gtest_filter=Launch.ReportsAMissingSetup*' >"$work/held.log" 2>&1 || held=$?
# ... and not one that names its id with another start time.
printf '%s %s\r\n' "$holder_id" "$((holder_started - 1))" >"$kit/run-tests.lock"
status=0
run_kit "$kit" '--gtest_filter=Launch.ReportsAMissingSetup*' >"$work/reused-id.log" 2>&1 || status=$?
holders=$(prefix_processes "$WINEPREFIX" 'lingering_program.exe 120000')
[ -n "$holders" ] || fail "the cmd.exe that holds a lock did not wait"
kill $holders
wait "$holder" || true
rm -r "$kit/lock-holder"
[ "$held" -eq 2 ] || { cat "$work/held.log"; fail "a lock held by a running cmd.exe let a run in (status $held)"; }
[ "$status" -eq 0 ] || { cat "$work/reused-id.log"; fail "a lock naming a running process of another start time kept a run out (status $status)"; }
echo "a lock whose process id runs again, started at another time: $(kit_verdict "$work/reused-id.log")"

rm "$kit/elevation_check.exe"
status=0
run_kit "$kit" >"$work/incomplete.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "without elevation_check.exe the kit ended with status 0"
grep -q "elevation_check.exe is missing" "$work/incomplete.log" || fail "without elevation_check.exe the kit says: $(cat "$work/incomplete.log")"
! grep -q "Run as administrator" "$work/incomplete.log" || fail "without elevation_check.exe the kit gives the elevation advice"
echo "a missing helper is reported: $(tr -d '\r' <"$work/incomplete.log")"
echo "this is no program" >"$kit/elevation_check.exe"
status=0
run_kit "$kit" >"$work/no-program.log" 2>&1 || status=$?
said=$(kit_verdict "$work/no-program.log")  # under cmd's own complaint
[ "$status" -eq 2 ] && [[ $said == "elevation_check.exe could not run (exit status "*"): unpack the whole zip again." ]] ||
    fail "with an elevation_check.exe that is no program the kit ended with status $status and said: $said"
echo "a helper that cannot run is reported: $said"
# A test program that does not end in time is ended, and says so.
started=$SECONDS
status=0
limited=$(in_kit "$kit" timeout -k 10 60 wine time_limit.exe 2 limited.left-running.txt lingering_program.exe 50000 2>&1 | tr -d '\r') || status=$?
[ "$status" -eq 1 ] && ((SECONDS - started < 30)) && [[ $limited == *"lingering_program.exe did not end within 2 s: ended"* ]] ||
    fail "time_limit.exe on a program that outlasts its 2 s: status $status after $((SECONDS - started)) s, \"$limited\""
echo "a program past its time limit: ended, \"$limited\""
# One that started others (a chain without end): when time_limit.exe returns, none of them runs.
status=0
limited=$(in_kit "$kit" timeout -k 10 60 wine time_limit.exe 2 limited-chain.left-running.txt process_chain.exe 2>&1 | tr -d '\r') || status=$?
left=$(prefix_processes "$WINEPREFIX" 'process_chain\.exe')
[ "$status" -eq 1 ] && [[ $limited == *"process_chain.exe did not end within 2 s: ended"* ]] && [ -z "$left" ] ||
    fail "time_limit.exe on a chain of programs past its 2 s: status $status, \"$limited\", still running: $left"
echo "a chain of programs past its time limit: all of it ended by the time it returns"

echo "as real machines have it, side by side"
for name in "${!kit_pids[@]}"; do
    status=0
    wait "${kit_pids[$name]}" || status=$?
    kit_statuses[$name]=$status
done
last_of() { kit_verdict "$work/$1.log"; }

# A launcher.exe that is no program: every case runs, those that start it fail with why.
last=$(last_of quarantined)
[[ $last =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]] ||
    { tail -n 20 "$work/quarantined.log"; fail "with a launcher.exe that is no program the last line is \"$last\""; }
counted=$((BASH_REMATCH[1] + BASH_REMATCH[2] + BASH_REMATCH[3]))
[ "$counted" -eq "$cases" ] || fail "with a launcher.exe that is no program the kit counted $counted cases of $cases: $last"
[ "${kit_statuses[quarantined]}" -ne 0 ] || fail "with a launcher.exe that is no program the kit ended with status 0"
xmllint --noout "$quarantined/launcher_e2e_tests.xml" || fail "with a launcher.exe that is no program the report is no well-formed XML"
grep -q "<testsuites tests=\"$cases\"" "$quarantined/launcher_e2e_tests.xml" || fail "with a launcher.exe that is no program the report does not hold every case"
cannot_start=$(grep -c 'cannot start .*launcher.exe (error [0-9]*)' "$quarantined/launcher_e2e_tests.xml" || true)
((cannot_start > 0)) || fail "with a launcher.exe that is no program no case says it cannot start it"
echo "  a launcher.exe that is no program: $last ($cannot_start say \"cannot start ...launcher.exe\")"

last=$(last_of deepest)
[ "$last" = "$passing" ] && [ "${kit_statuses[deepest]}" -eq 0 ] ||
    { tail -n 30 "$work/deepest.log"; fail "from a folder of $limit units the kit ended with status ${kit_statuses[deepest]} and \"$last\""; }
echo "  from a folder of $limit units, as deep as the kit allows: $last"

[ "${kit_statuses[too-deep]}" -eq 2 ] || fail "from a folder of $((limit + 1)) units the kit ended with status ${kit_statuses[too-deep]}, not 2"
first=$(head -n 1 "$work/too-deep.log" | tr -d '\r')
[[ $first == "The kit's folder is $((limit + 1)) UTF-16 units long, more than the $limit its cases have room for: "* ]] ||
    fail "from a folder of $((limit + 1)) units the kit's first line is \"$first\""
[ "$(wc -l <"$work/too-deep.log")" -eq 1 ] || fail "from a folder too deep the kit said more: $(cat "$work/too-deep.log")"
[ ! -e "$too_deep/launcher_e2e_tests.xml" ] || fail "from a folder too deep the kit ran cases"
echo "  from a folder of $((limit + 1)) units: status 2, \"${first:0:60}...\""

last=$(last_of semicolon)
[ "$last" = "$((cases - wine_skips - 2)) passed, 0 failed, $((wine_skips + 2)) skipped" ] && [ "${kit_statuses[semicolon]}" -eq 0 ] ||
    { tail -n 30 "$work/semicolon.log"; fail "from a folder with a \";\" the kit ended with status ${kit_statuses[semicolon]} and \"$last\""; }
[ "$(grep -c 'which keeps the DLL search out of it' "$semicolon/launcher_e2e_tests.xml")" -eq 2 ] ||
    fail "from a folder with a \";\" the report does not give the reason of both skipped cases"
echo "  from a folder with a \";\": $last, the untrusted-folder pair with its reason"

if [ -n "$read_only" ]; then
    last=$(last_of read-only)
    [ "$last" = "$passing" ] && [ "${kit_statuses[read-only]}" -eq 0 ] ||
        { tail -n 30 "$work/read-only.log"; fail "from a read-only folder the kit ended with status ${kit_statuses[read-only]} and \"$last\""; }
    reports=$(sed -n 's/^The reports are in "\(.*\)"\.\r*$/\1/p' "$work/read-only.log")
    [ -n "$reports" ] || fail "from a read-only folder the kit does not say where the reports are: $(tail -n 5 "$work/read-only.log")"
    unix_reports=$(WINEPREFIX=${prefix_of[read-only]} WINEDEBUG=-all wine winepath -u "$reports" 2>/dev/null | tr -d '\r')
    xmllint --noout "$unix_reports/launcher_e2e_tests.xml" || fail "from a read-only folder there is no report in $reports"
    rm -rf "$unix_reports"
    echo "  from a read-only folder: $last, the reports in $reports"
fi

echo "a launcher.exe that starts itself"
# Every case's launcher runs in a job of the case's: the chain is found out and ended, the case
# fails in its own words, the kit goes on, and nothing of the chain outlives the run.
own_prefix self-starting
runaway=$(kit_in "$(public_of self-starting)/runaway $$")
cp build/windows/process_chain.exe "$runaway/launcher.exe"
cp build/windows/planted_failure_tests.exe "$runaway/"
started=$SECONDS
status=0
DISPLAY=${display_of[self-starting]} WINEPREFIX=${prefix_of[self-starting]} in_kit "$runaway" timeout -k 10 600 wine cmd /v:on /c run-tests.cmd \
    '--gtest_filter=Launch.StartsTheQuoted*:Launch.ReportsAMissingSetup*:LeftoverRemoval.*:Planted.*' \
    >"$work/runaway.log" 2>&1 || status=$?
[ "$status" -ne 124 ] || fail "a kit whose launcher.exe starts itself did not end within 600 s"
last=$(kit_verdict "$work/runaway.log")
[[ $last =~ ^1\ passed,\ ([0-9]+)\ failed,\ 1\ skipped$ ]] && ((BASH_REMATCH[1] >= 5)) && [ "$status" -eq 1 ] ||
    { tail -n 30 "$work/runaway.log"; fail "a kit whose launcher.exe starts itself ended with status $status and \"$last\""; }
started_itself=$(grep -c 'the launcher started itself: [0-9]* processes in its run' "$runaway/launcher_e2e_tests.xml" || true)
((started_itself >= 4)) || fail "with a launcher.exe that starts itself, $started_itself cases say so"
grep -q '<failure message=".*planted failure' "$runaway/planted_failure_tests.xml" || fail "the other test program's cases did not run"
runaway_copy="runaway $$.*launcher\\.exe"  # this test's own: kit tests side by side have one each
left=$(pgrep -af "$runaway_copy" || true)
# A copy that its job ended while Wine was still starting it can stay as Wine's loader, blocked
# for ever on a pipe of its start ("/usr/lib/wine/wine C:\..."): it never runs the launcher, and
# not even the prefix's server's end ends it, so it is killed here. Any other is a launcher that
# outlived the kit.
half_started='/usr/lib/wine/wine '
running=$(grep -Ev "^[0-9]+ $half_started" <<<"$left" || true)
[ -z "$running" ] || fail "after the kit, still running: $running"
stuck=$(grep -cE "^[0-9]+ $half_started" <<<"$left" || true)
pkill -KILL -f "^$half_started.*$runaway_copy" || true
for _ in $(seq 50); do
    left=$(pgrep -af "$runaway_copy" || true)
    [ -n "$left" ] || break
    sleep 0.1
done
[ -z "$left" ] || fail "after the kit, still there: $left"
echo "  $last in $((SECONDS - started)) s; $started_itself cases say \"the launcher started itself\", nothing left running" \
    "($stuck left half started by Wine, killed)"
