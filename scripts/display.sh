# Sourced by the scripts that show windows: makes sure an X display is there, starting a
# private Xvfb (stopped when the script ends) when none is set.
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

# A fresh Xvfb of this script's own, whatever display is set: for pictures of a clean screen.
start_private_display() {
    unset DISPLAY
    ensure_display
}
