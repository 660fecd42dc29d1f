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
    trap stop_display EXIT
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

# Stops the Xvfb that ensure_display started, if it did; for scripts that set an EXIT trap of
# their own after it.
stop_display() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
    fi
}

# A fresh Xvfb of this script's own, whatever display is set: for pictures of a clean screen.
start_private_display() {
    unset DISPLAY
    ensure_display
}
