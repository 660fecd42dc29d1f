#!/bin/sh
# The CTest fixture of the tests under Wine. "start" makes the shared prefix ready, then starts
# its server, persistent, and its service processes (services.exe, winedevice, the desktop's
# explorer ...) once, with their output going nowhere: started by a test instead, they would
# inherit its output pipe and hold it open until the last test ends, and CTest would charge
# that test with the whole suite's time. "stop" ends them after the last test.
set -e
emulator="$(dirname "$0")/wine-emulator.sh"
case $1 in
start)
    # A server left persistent by an earlier start (a run repeated, or one cut off before its
    # stop) would never end, and the wait below with it.
    wineserver -k 2>/dev/null || true
    "$emulator" cmd /c exit </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    "$emulator" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
