#!/bin/bash
# The test command itself, run inside itself on suites that need no build, its reports in a
# folder of this test's own (TEST_OUTPUT_DIR): --list names every suite and a suite not there is
# refused; a suite alone writes its log and JUnit report and ends with "suites: 1 passed, 0
# failed"; a reader that goes (| head) and Ctrl-C each end it and every suite it runs at once,
# leaving nothing running and no scratch folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite_prologue.sh

begin_work
export TEST_OUTPUT_DIR="$work/out" TMPDIR="$work/tmp"
mkdir "$TMPDIR"

# left_running: the processes that a run of the command inside this test left, by its output folder.
left_running() { pgrep -af -- "$TEST_OUTPUT_DIR" || true; }
nothing_left() {
    for _ in $(seq 50); do [ -z "$(left_running)" ] && break; sleep 0.1; done
    [ -z "$(left_running)" ] || fail "$1: still running: $(left_running)"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$1: left in the temporary folder: $(ls -A "$TMPDIR")"
}

echo "naming the suites"
listed=$(scripts/test.sh --list | cut -d' ' -f1 | tr '\n' ' ')
for name in kit timed windows release interrupts fuzz token caller verify python workflow runner host docs; do
    [[ " $listed" == *" $name "* ]] || fail "--list does not name $name: $listed"
done
status=0
scripts/test.sh no-such-suite >"$work/unknown.log" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q 'no suite "no-such-suite"' "$work/unknown.log" || fail "an unknown suite: status $status, $(cat "$work/unknown.log")"
echo "  --list names every suite; an unknown one: status 2, named"

echo "a suite alone"
scripts/test.sh docs >"$work/docs.log" 2>&1 || { cat "$work/docs.log"; fail "the docs suite alone failed"; }
[ "$(tail -n 1 "$work/docs.log")" = "suites: 1 passed, 0 failed" ] || fail "the last line is $(tail -n 1 "$work/docs.log")"
grep -qE '^suite: passed +[0-9]+ s  docs \([0-9]+ cases, 0 failed\)$' "$work/docs.log" || fail "no line of the suite: $(cat "$work/docs.log")"
[ -s "$TEST_OUTPUT_DIR/test-logs/docs.log" ] && xmllint --noout "$TEST_OUTPUT_DIR/test-results/docs.xml" ||
    fail "the suite's log or JUnit report is not there"
nothing_left "a suite alone"
echo "  its line, its log and JUnit report, and the last line"

echo "a reader that goes, and Ctrl-C"
started=$SECONDS
status=0
scripts/test.sh python docs 2>/dev/null | head -n 1 >/dev/null || status=$?
((SECONDS - started < 30)) || fail "piped into head -n 1, it ran on for $((SECONDS - started)) s"
nothing_left "piped into head -n 1"
echo "  piped into head -n 1: ended with its reader, nothing left"
# In a group of its own, as a terminal starts it, with SIGINT not ignored, as it is for a command
# that a script starts in the background.
setsid perl -e '$SIG{INT} = "DEFAULT"; exec { $ARGV[0] } @ARGV or exit 127' scripts/test.sh python >"$work/interrupted.log" 2>&1 &
group=$!
sleep 3
kill -INT -- "-$group"
status=0
wait "$group" || status=$?
[ "$status" -eq 130 ] && grep -q "^test.sh: interrupted (SIGINT)$" "$work/interrupted.log" ||
    fail "after Ctrl-C: status $status, $(cat "$work/interrupted.log")"
nothing_left "Ctrl-C"
echo "  Ctrl-C: status 130, said, every suite ended, nothing left"
