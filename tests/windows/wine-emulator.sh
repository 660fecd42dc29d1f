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

exec wine "$@"
