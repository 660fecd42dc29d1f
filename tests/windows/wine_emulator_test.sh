#!/bin/bash
# The end of the emulator's run, with a stand-in for Wine. Where it leaves programs behind, a
# loader that holds the test program's output is ended once the program has, so that the output
# ends and the program's status comes through; a loader that holds another output, and a program
# of another kind that holds this one, are left alone. Where the emulator is told to end while
# the program runs, the program ends, and its status is the emulator's.
set -euo pipefail
emulator="$(cd "$(dirname "$0")" && pwd)/wine-emulator.sh"
source "$(dirname "$0")/../suite_prologue.sh"
begin_work
# The stand-ins' programs that a case left, ended before the work folder goes.
end_stand_ins() {
    local pid_file
    for pid_file in "$work"/*.pid; do
        [ ! -f "$pid_file" ] || kill -KILL "$(cat "$pid_file")" 2>/dev/null || true
    done
}
at_end+=(end_stand_ins)
# alive <pid>: the process runs (one that has ended, and that its parent has not yet reaped, does not).
alive() {
    local state
    state=$(ps -o stat= -p "$1") && [ "${state:0:1}" != Z ]
}

# A prefix the emulator takes as made.
mkdir "$work/bin" "$work/prefix"
touch "$work/prefix/system.reg"
echo '"uxtheme"="native,builtin"' >"$work/prefix/user.reg"
cat >"$work/bin/wine" <<'WINE'
#!/bin/bash
# Told to wait, runs until a signal ends it. Else leaves two loaders that never became a
# program, one with its starter's output and one with another, and a program of its own that
# writes a line two seconds on; ends with status 3.
if [ "$FAKE_WINE" = wait ]; then
    echo "$$" >"$WORK/program.pid"
    exec sleep 600
fi
( echo "$BASHPID" >"$WORK/stuck.pid" && exec -a /usr/lib/wine/wine sleep 600 ) &
( ( echo "$BASHPID" >"$WORK/elsewhere.pid" && exec -a /usr/lib/wine/wine sleep 600 ) 2>&1 |
    ( echo "$BASHPID" >"$WORK/reader.pid" && exec sleep 600 ) ) >/dev/null 2>&1 &
( sleep 2 && echo "a program of its own ended" ) &
for loader in stuck elsewhere; do
    until [ -s "$WORK/$loader.pid" ] && grep -qs '^/usr/lib/wine/wine' "/proc/$(cat "$WORK/$loader.pid")/cmdline"; do
        sleep 0.05
    done
done
exit 3
WINE
chmod +x "$work/bin/wine"

status=0
export WORK=$work PATH="$work/bin:$PATH" WINEPREFIX="$work/prefix"
{ FAKE_WINE=leave "$emulator" test.exe 2>&1 || status=$?
    echo "status $status"; } | timeout 60 cat >"$work/output" ||
    fail "the emulator's output did not end within 60 s (status $?)"
grep -qx "status 3" "$work/output" || fail "the program's status did not come through: $(cat "$work/output")"
grep -qx "a program of its own ended" "$work/output" || fail "a program that is no loader was ended"
# A case that reads the program's output (the code page's) takes it whole: the emulator adds nothing.
[ "$(sort "$work/output")" = "$(printf '%s\n' 'a program of its own ended' 'status 3' | sort)" ] ||
    fail "the emulator added to the program's output: $(cat "$work/output")"
! alive "$(cat "$work/stuck.pid")" || fail "the loader that held the output is still there"
alive "$(cat "$work/elsewhere.pid")" || fail "a loader that held another output was ended"
echo "the loader left holding the output ended, the others left alone, status 3"

FAKE_WINE='wait' "$emulator" test.exe >/dev/null 2>&1 & emulator_pid=$!
for _ in $(seq 200); do
    [ ! -s "$work/program.pid" ] || break
    sleep 0.05
done
[ -s "$work/program.pid" ] || fail "the program did not start"
kill -TERM "$emulator_pid"
status=0
timeout 20 tail --pid="$emulator_pid" -f /dev/null || fail "the emulator did not end within 20 s of SIGTERM"
wait "$emulator_pid" || status=$?
[ "$status" -eq 143 ] || fail "told to end, the emulator ended with status $status, not the program's 143"
! alive "$(cat "$work/program.pid")" || fail "told to end, the emulator left its program running"
echo "told to end: the program ended, status 143"
