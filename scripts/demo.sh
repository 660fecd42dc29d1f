#!/bin/bash
# Builds launcher.exe and runs it under Wine on a demo package, printing the timeline.
# The package holds the launcher, a "SETUP.EXE" that records how it was started and hands
# over to "_ISDEL.EXE", and that "_ISDEL.EXE": an installer that shows its window for three
# seconds, in use as long as it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/display.sh

cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher stand_in_setup installer_window package_observer >/dev/null

demo="$PWD/build/demo"
package="$demo/package"
rm -rf "$demo"
mkdir -p "$package"
cp build/windows/launcher.exe "$package/launcher.exe"
cp build/windows/stand_in_setup.exe "$package/SETUP.EXE"
cp build/windows/installer_window.exe "$package/_ISDEL.EXE"
echo "demo package: $package"
ls -l "$package" | sed 1d

ensure_display
export WINEPREFIX="$PWD/build/windows/wine-prefix"
emulator="$PWD/tests/windows/wine-emulator.sh"
windows_path() { "$emulator" winepath -w "$1" 2>/dev/null; }

export STAND_IN_SETUP_RECORD STAND_IN_SETUP_HAND_OVER
STAND_IN_SETUP_RECORD=$(windows_path "$demo/setup-record.txt")
STAND_IN_SETUP_HAND_OVER="\"$(windows_path "$package/_ISDEL.EXE")\" 3000"

echo
(cd "$demo" && "$emulator" "$PWD/../windows/package_observer.exe" \
    "$(windows_path "$package/launcher.exe")" "$STAND_IN_SETUP_RECORD")
echo
echo "left in the package folder:"
ls "$package"
# Let the programs left running (installer windows) end before the display goes.
wineserver -w 2>/dev/null || true
