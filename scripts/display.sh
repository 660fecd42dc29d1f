# Sourced by the scripts that show windows: makes sure an X display is there, starting a
# private Xvfb (stopped when the script ends) when none is set.

# start_xvfb: starts an Xvfb of this script's own, stopped by stop_display, and sets
# XVFB_DISPLAY to its display. Under Wine every thread that has made a window holds one of an X
# server's few hundred connections: programs side by side that make many windows each want a
# server of their own.
start_xvfb() {
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PIDS+=("$!")
    read -r number <"$fifo"
    rm -f "$fifo"
    XVFB_DISPLAY=":$number"
}

ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    start_xvfb
    trap stop_display EXIT
    export DISPLAY=$XVFB_DISPLAY
}

# Stops the Xvfbs that this script started, if it did; for scripts that set an EXIT trap of
# their own after ensure_display.
stop_display() {
    local pid
    for pid in ${XVFB_PIDS[@]+"${XVFB_PIDS[@]}"}; do
        kill "$pid" 2>/dev/null || true
    done
}

# A fresh Xvfb of this script's own, whatever display is set: for pictures of a clean screen.
start_private_display() {
    unset DISPLAY
    ensure_display
}
