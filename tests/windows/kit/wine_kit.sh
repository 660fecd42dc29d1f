# Sourced, from the checkout's top folder, by the tests that try the self-test kit under Wine
# as a user would on Windows: makes sure an X display is there, and a Wine prefix made ready as
# the windows preset's tests make theirs: the one scripts/test.sh gives the suite
# (TEST_WINEPREFIX), so that suites side by side share no wineserver, else the preset's.
source scripts/display.sh
source tests/release/release_cases.sh  # unpack_zip, fail
ensure_display
export WINEPREFIX="${TEST_WINEPREFIX:-$PWD/build/windows/wine-prefix}"
tests/windows/wine-emulator.sh cmd /c exit </dev/null >/dev/null 2>&1 || fail "the Wine prefix $WINEPREFIX cannot be made ready"


# in_kit <kit folder> <command>...: runs the command there with no environment but what a Windows
# machine with code page 932 has (and Wine's quiet logs), in $WINEPREFIX.
in_kit() {
    local kit=$1
    shift
    (cd "$kit" && env -i HOME="$HOME" PATH="$PATH" DISPLAY="$DISPLAY" WINEPREFIX="$WINEPREFIX" \
        LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all "$@")
}

# run_kit <kit folder> [arguments...]: starts run-tests.cmd there, as in_kit does, through a cmd
# with delayed expansion on (as a caller's may have it).
run_kit() {
    local kit=$1
    shift
    in_kit "$kit" wine cmd /v:on /c run-tests.cmd "$@"
}

# kit_verdict <log>: the kit's last line, as it wrote it. A process that a job ends while Wine
# starts or ends it can die between the two writes of Wine's own "wine client error:<thread>:
# <why>" to the output it shares with the kit, leaving the head of that line before the kit's
# line, or after it, on a line of its own: those heads are no line of the kit's.
kit_verdict() {
    tr -d '\r' <"$1" | sed -E 's/^(wine client error:[0-9a-f]+: ?)+//' | grep -v '^$' | tail -n 1 || true
}

# kit_in <folder>: a fresh kit of the zip $zip_file unpacked there; prints the kit's own folder.
kit_in() {
    rm -rf "$1"
    unpack_zip "$zip_file" "$1"
}
