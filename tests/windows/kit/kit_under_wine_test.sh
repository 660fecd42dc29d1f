#!/bin/bash
# The self-test kit, tried as a user tries it: made by scripts/windows-kit.sh, unpacked into a
# folder of the Wine drive whose path has spaces, Japanese characters, letters that code page
# 932 cannot hold and the characters that cmd reads specially (! & % ^), and started through
# "cmd /v:on /c run-tests.cmd", with delayed expansion on. It must pass every case of the
# end-to-end suite and leave nothing behind but its report; with a failing test program planted
# in it, its last line and exit status must say so; without one of its helpers, it must say
# that, and not that it needs elevation.
set -euo pipefail
cd "$(dirname "$0")/../../.."
source tests/windows/kit/wine_kit.sh
emulator="$PWD/tests/windows/wine-emulator.sh"

work=$(mktemp -d)
folder="$WINEPREFIX/drive_c/users/Public/自己テスト café !&%^ $$"
trap 'rm -rf "$work" "$folder"; stop_display' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

LAUNCHER_DIST_DIR="$work" scripts/windows-kit.sh >/dev/null
kit=$(unpack_zip "$work"/launcher-*-selftest.zip "$folder")
cases=$(cd build/windows && "$emulator" ./launcher_e2e_tests.exe --gtest_list_tests | grep -c '^  ')
before=$(ls "$kit")

echo "running the kit in $kit ($cases cases)"
status=0
run_kit "$kit" >"$work/run.log" 2>&1 || status=$?
last=$(tail -n 1 "$work/run.log" | tr -d '\r')
[ "$status" -eq 0 ] || { tail -n 40 "$work/run.log"; fail "the kit ended with status $status"; }
[ "$last" = "$cases passed, 0 failed" ] || fail "the kit's last line is \"$last\", not \"$cases passed, 0 failed\""
left=$(ls "$kit")
[ "$left" = "$(printf '%s\nlauncher_e2e_tests.xml' "$before" | LC_ALL=C sort)" ] ||
    fail "a passing run left more than its report: $(comm -13 <(echo "$before") <(echo "$left") | tr '\n' ' ')"
xmllint --noout "$kit/launcher_e2e_tests.xml" || fail "the XML report is no well-formed XML"
grep -q "<testsuites tests=\"$cases\" failures=\"0\"" "$kit/launcher_e2e_tests.xml" || fail "the XML report does not say $cases cases passed"
echo "passed: $last"

cp build/windows/planted_failure_tests.exe "$kit/"
status=0
run_kit "$kit" '--gtest_filter=Launch.ReportsAMissingSetup*:Planted.*' >"$work/planted.log" 2>&1 || status=$?
last=$(tail -n 1 "$work/planted.log" | tr -d '\r')
[ "$last" = "2 passed, 1 failed" ] || fail "with a planted failure the last line is \"$last\", not \"2 passed, 1 failed\""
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
