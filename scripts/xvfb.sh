# Sourced by scripts that show windows: without a reachable display, starts a private Xvfb on
# a free display number and exports DISPLAY; stop_own_xvfb ends it (only the one started here).
own_xvfb_pid=""

ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    own_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}

stop_own_xvfb() {
    if [ -n "$own_xvfb_pid" ]; then
        kill "$own_xvfb_pid" 2>/dev/null
        wait "$own_xvfb_pid" 2>/dev/null
        own_xvfb_pid=""
    fi
}
