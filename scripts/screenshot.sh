#!/bin/bash
# Takes the picture of what a user sees when the launcher fails: it is run under Wine and Xvfb
# in a folder without "SETUP.EXE", with Japanese fonts, and its error box is saved as a PNG
# (docs/error-box.png unless a path is given).
set -euo pipefail
cd "$(dirname "$0")/.."
output="$(realpath -m "${1:-docs/error-box.png}")"
scripts/install-deps.sh
source scripts/display.sh

cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher message_box_reader >/dev/null

work="$PWD/build/screenshot"
mkdir -p "$work" "$(dirname "$output")"

# A prefix of its own: Japanese fonts for the dialog font names, and Wine drawing the window
# frames itself, since no window manager runs to draw the caption.
start_private_display
export WINEPREFIX="$work/wine-prefix"
emulator="$PWD/tests/windows/wine-emulator.sh"
"$emulator" cmd /c exit >/dev/null 2>&1  # makes the prefix on first use
# The package lies where a user's would, as C:\Package.
package="$WINEPREFIX/drive_c/Package"
rm -rf "$package"
mkdir -p "$package"
cp build/windows/launcher.exe "$package/launcher.exe"
fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for font in "MS Shell Dlg" "MS Shell Dlg 2" "MS UI Gothic" "Tahoma"; do
    "$emulator" reg add "$fonts" /v "$font" /d IPAGothic /f >/dev/null
done
"$emulator" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

"$emulator" "$package/launcher.exe" &
launcher=$!
"$emulator" build/windows/message_box_reader.exe any "$("$emulator" winepath -w "$work/box.txt" 2>/dev/null)" --leave-open
sleep 1  # let the box finish painting
import -window root "$work/screen.png"
# The box is the only thing on the black screen: trim to it, with a small margin.
convert "$work/screen.png" -trim -bordercolor black -border 8 "$output"
"$emulator" build/windows/message_box_reader.exe any "$work/box.txt" >/dev/null 2>&1 || true
wait "$launcher" || true
wineserver -w 2>/dev/null || true
echo "saved $output"
