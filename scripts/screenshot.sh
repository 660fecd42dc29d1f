#!/bin/bash
# Takes the picture of what a user sees when the launcher fails: it is run under Wine and Xvfb
# in a folder without "SETUP.EXE", and its error box is saved as a PNG.
# Usage: scripts/screenshot.sh [japanese|english] [output]
#   japanese (the default): code page 932 and a Japanese dialog font, which draws the backslash
#            as a yen sign as a Japanese system does; saved as docs/error-box.png.
#   english: code page 1252 and a font that draws the backslash as one, as an English system
#            does with its fallback to a Japanese font; saved as docs/error-box-english.png.
set -euo pipefail
cd "$(dirname "$0")/.."
system=${1:-japanese}
case $system in
japanese) locale=ja_JP.UTF-8 font_of_system=IPAGothic picture=docs/error-box.png ;;
english) locale=C.UTF-8 font_of_system="VL PGothic" picture=docs/error-box-english.png ;;
*) echo "usage: scripts/screenshot.sh [japanese|english] [output]" >&2; exit 2 ;;
esac
output="$(realpath -m "${2:-$picture}")"
export LAUNCHER_WINE_LOCALE=$locale
scripts/install-deps.sh
source scripts/display.sh

cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher message_box_reader >/dev/null

work="$PWD/build/screenshot/$system"
mkdir -p "$work" "$(dirname "$output")"

# A prefix of its own: the system's font for the dialog font names, and Wine drawing the window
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
    "$emulator" reg add "$fonts" /v "$font" /d "$font_of_system" /f >/dev/null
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
