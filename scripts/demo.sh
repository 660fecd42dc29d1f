#!/bin/bash
# Builds launcher.exe and runs it under Wine on a demo package: a folder holding the launcher
# and a stand-in "SETUP.EXE" that records how it was started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/display.sh

cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher stand_in_setup >/dev/null

package="$PWD/build/demo/package"
rm -rf build/demo
mkdir -p "$package"
cp build/windows/launcher.exe "$package/launcher.exe"
cp build/windows/stand_in_setup.exe "$package/SETUP.EXE"
echo "demo package: $package"
ls -l "$package" | sed 1d

ensure_display
export WINEPREFIX="$PWD/build/windows/wine-prefix"
emulator="$PWD/tests/windows/wine-emulator.sh"
run() { "$emulator" "$@"; }
record="$PWD/build/demo/setup-record.txt"
export STAND_IN_SETUP_RECORD
STAND_IN_SETUP_RECORD=$(run winepath -w "$record" 2>/dev/null)

echo "starting: launcher.exe --these /arguments \"are ignored\""
status=0
(cd build/demo && run "$package/launcher.exe" --these /arguments "are ignored") || status=$?
if [ -f "$record" ]; then
    { read -r command_line; read -r directory; } < "$record"
    echo "the setup was started with the command line: $command_line"
    echo "in the current directory:                    $directory"
else
    echo "the setup was not started"
fi
echo "launcher exit status: $status"
