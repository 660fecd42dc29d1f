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
# whose name has a ";", the untrusted-folder pair must be skipped with its reason.
set -euo pipefail
cd "$(dirname "$0")/../../.."
source tests/windows/kit/wine_kit.sh
emulator="$PWD/tests/windows/wine-emulator.sh"

work=$(mktemp -d)
public="$WINEPREFIX/drive_c/users/Public"
folder="$public/自己テスト café !&%^ $$"
mounts=()
folders=("$folder")
end() {
    for mount in "${mounts[@]}"; do umount "$mount" 2>/dev/null || true; done
    rm -rf "$work" "${folders[@]}"
    stop_display
}
trap end EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# Skipped under Wine wherever the kit runs: the error-mode case (Wine passes no error mode on to
# the programs a process starts, so the case's control cannot be met).
wine_skips=1

LAUNCHER_DIST_DIR="$work" scripts/windows-kit.sh >/dev/null
zip_file=$(echo "$work"/launcher-*-selftest.zip)
kit=$(unpack_zip "$zip_file" "$folder")
cases=$(cd build/windows && "$emulator" ./launcher_e2e_tests.exe --gtest_list_tests | grep -c '^  ')
before=$(ls "$kit")

kit_name=$(basename "$zip_file" .zip)
# kit_in <folder>: a fresh kit unpacked there (removed at the end); prints its own folder.
kit_in() {
    folders+=("$1")
    rm -rf "$1"
    unpack_zip "$zip_file" "$1"
}
# pad <units>: a folder name that makes the kit's own folder C:\users\Public\<name>\<kit> that long.
pad() { printf 'd%.0s' $(seq $(($1 - 17 - ${#kit_name}))); }
# The limit as the suite states it: the launcher's 250 units less the deepest case path.
suffix=$(sed -n 's/^constexpr std::size_t LongestCaseSuffix = \([0-9]*\);$/\1/p' tests/windows/support/work_area.h)
[ -n "$suffix" ] || fail "cannot read LongestCaseSuffix from tests/windows/support/work_area.h"
limit=$((250 - suffix))

quarantined=$(kit_in "$public/quarantined $$")
echo "this is no program" >"$quarantined/launcher.exe"
deepest=$(kit_in "$public/$(pad "$limit")")
too_deep=$(kit_in "$public/$(pad $((limit + 1)))")
semicolon=$(kit_in "$public/kit; $$")
read_only=""
if read_only=$(kit_in "$public/read-only $$") &&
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
start_kit() {  # start_kit <name> <kit folder>: its output goes to <name>.log
    if ((side_by_side)); then
        run_kit "$2" >"$work/$1.log" 2>&1 &
        kit_pids[$1]=$!
    else
        local status=0
        run_kit "$2" >"$work/$1.log" 2>&1 || status=$?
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
run_kit "$kit" >"$work/run.log" 2>&1 || status=$?
last=$(tail -n 1 "$work/run.log" | tr -d '\r')
[ "$status" -eq 0 ] && [ -n "$last" ] || { tail -n 40 "$work/run.log"; fail "the kit ended with status $status"; }
passing="$((cases - wine_skips)) passed, 0 failed, $wine_skips skipped"
[ "$last" = "$passing" ] || fail "the kit's last line is \"$last\", not \"$passing\""
left=$(ls "$kit")
[ "$left" = "$(printf '%s\nlauncher_e2e_tests.xml' "$before" | LC_ALL=C sort)" ] ||
    fail "a passing run left more than its report: $(comm -13 <(echo "$before") <(echo "$left") | tr '\n' ' ')"
xmllint --noout "$kit/launcher_e2e_tests.xml" || fail "the XML report is no well-formed XML"
grep -q "<testsuites tests=\"$cases\" failures=\"0\"" "$kit/launcher_e2e_tests.xml" || fail "the XML report does not say $cases cases ran without a failure"
echo "passed: $last"

cp build/windows/planted_failure_tests.exe "$kit/"
status=0
run_kit "$kit" '--gtest_filter=Launch.ReportsAMissingSetup*:Planted.*' >"$work/planted.log" 2>&1 || status=$?
last=$(tail -n 1 "$work/planted.log" | tr -d '\r')
[ "$last" = "2 passed, 1 failed, 0 skipped" ] || fail "with a planted failure the last line is \"$last\", not \"2 passed, 1 failed, 0 skipped\""
[ "$status" -ne 0 ] || fail "with a planted failure the kit ended with status 0"
xmllint --noout "$kit/planted_failure_tests.xml" || fail "the XML report of a failure is no well-formed XML"
grep -q '<failure message=".*planted failure' "$kit/planted_failure_tests.xml" || fail "the XML report does not hold the failure"
echo "a planted failure is reported: $last, exit status $status"

rm "$kit/elevation_check.exe"
status=0
run_kit "$kit" >"$work/incomplete.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "without elevation_check.exe the kit ended with status 0"
grep -q "elevation_check.exe is missing" "$work/incomplete.log" || fail "without elevation_check.exe the kit says: $(cat "$work/incomplete.log")"
! grep -q "Run as administrator" "$work/incomplete.log" || fail "without elevation_check.exe the kit gives the elevation advice"
echo "a missing helper is reported: $(tr -d '\r' <"$work/incomplete.log")"

echo "as real machines have it, side by side"
for name in "${!kit_pids[@]}"; do
    status=0
    wait "${kit_pids[$name]}" || status=$?
    kit_statuses[$name]=$status
done
last_of() { tail -n 1 "$work/$1.log" | tr -d '\r'; }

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
    unix_reports=$(WINEDEBUG=-all wine winepath -u "$reports" 2>/dev/null | tr -d '\r')
    xmllint --noout "$unix_reports/launcher_e2e_tests.xml" || fail "from a read-only folder there is no report in $reports"
    rm -rf "$unix_reports"
    echo "  from a read-only folder: $last, the reports in $reports"
fi
