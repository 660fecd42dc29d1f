#!/bin/sh
# Runs one Windows program of the build under Wine, as CTest's emulator: ANSI code page 932
# (or 1252, with LAUNCHER_WINE_LOCALE=C.UTF-8: the code page follows the Unix locale), quiet
# logs, and one prefix shared by the whole run, made once under a lock.
set -e
export LC_ALL="${LAUNCHER_WINE_LOCALE:-ja_JP.UTF-8}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts to install Mono or Gecko, which nothing here needs.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-launcher-tests}"

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    # Windows looks for a DLL that is loaded by name in the program's own folder first; Wine
    # does so only for DLLs it is told to take natively first. The test of the launcher's DLL
    # guard plants "uxtheme.dll" there.
    if ! grep -qs '^"uxtheme"="native,builtin"' "$WINEPREFIX/user.reg"; then
        wine reg add 'HKCU\Software\Wine\DllOverrides' /v uxtheme /d native,builtin /f >/dev/null 2>&1
        wineserver -w
    fi
) 9>"$WINEPREFIX.lock"

# A program that its job ended while Wine was still starting it can stay as Wine's loader,
# blocked for ever on a pipe of its start, with the output of the test program that started it
# (Wine gives every program its starter's output): CTest reads that output to its end, and
# would wait for it until the test's time is up. Such a loader never ran a program, so once the
# test program has ended, those that hold its output pipes are ended.
end_stuck_loaders() {
    for ours in /proc/$$/fd/1 /proc/$$/fd/2; do
        pipe=$(readlink "$ours") || continue
        case $pipe in
        # One pass over every process's output and errors; find's name pattern takes a pipe's
        # brackets as a class unless they are escaped.
        pipe:*) find /proc/[0-9]*/fd -maxdepth 1 \( -name 1 -o -name 2 \) \
            -lname "$(printf '%s\n' "$pipe" | sed 's/[][*?\\]/\\&/g')" || true ;;
        esac
    done 2>/dev/null | sort -u | while read -r stream; do
        process=${stream%/fd/*}
        loader=$(tr '\0' '\n' <"$process/cmdline" | head -n 1)
        case ${loader##*/} in
        wine | wine64 | wine-preloader | wine64-preloader) kill -KILL "${process#/proc/}" || true ;;
        esac
    # Quiet: a process found may have ended since (the sort above, whose errors are ours, has).
    done 2>/dev/null
}

# The test program runs as the emulator's child, and an end asked of the emulator (CTest's time
# limit, an interrupt) is passed on to it. (So its standard input is /dev/null, as a program's
# in the background is: no test program reads one.)
wine "$@" &
program=$!
trap 'kill -TERM "$program" 2>/dev/null || true' HUP INT TERM
while :; do
    status=0
    wait "$program" || status=$?
    # A wait that a signal broke off returns while the program still runs.
    kill -0 "$program" 2>/dev/null || break
done
end_stuck_loaders
exit "$status"
