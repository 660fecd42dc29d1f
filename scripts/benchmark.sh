#!/bin/bash
# Benchmarks the real launcher.exe under Wine and prints a table of medians (about two
# minutes). Not part of the tests: figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/display.sh

cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher_benchmark >/dev/null

ensure_display
export WINEPREFIX="$PWD/build/windows/wine-prefix"
cd build/windows
../../tests/windows/wine-emulator.sh ./launcher_benchmark.exe
# Let the programs left running (installer windows) end before the display goes.
wineserver -w 2>/dev/null || true
