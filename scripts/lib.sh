# Sourced by the scripts for the steps they share: installing what is missing once per run, a
# network namespace of their own, building a preset, a display, Wine programs started and
# operated through uidriver, readersim's settings port seen as COM3, a monitor connected to a
# reader. Source it first thing, before any cd:
#
#     source "$(dirname "$0")/lib.sh"   (then: cd "$root")
#
# A script may set `script_name` (the prefix of its messages; default: its file name) and must
# set `out` (the folder of its logs) before it builds or runs a Windows program.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
script_name=${script_name:-$(basename "$0" .sh)}
# The calling script by its full path, so it can start itself again from any folder.
script_path=$(realpath "$0")

say() { echo "$script_name: $*"; }
fail() {
    echo "$script_name: FAILED: $*" >&2
    exit 1
}

# scripts/install-deps.sh, once per run: a script started by another one that has already run
# it (test.sh starting dist.sh) skips it.
install_deps() {
    [ -n "${TAGMON_DEPS_READY:-}" ] && return 0
    bash "$root/scripts/install-deps.sh" || return 1
    export TAGMON_DEPS_READY=1
}

# Starts the calling script again, with the same arguments, in a network namespace of its own
# where only loopback exists: nothing can leak to a real network, and no other process holds
# the reader's port 4099 (under Wine a bind to one loopback address takes the port on all of
# them). Returns at once inside that namespace; returns 1 with the reason in `netns_problem`
# when none can be made.
netns_problem=""
enter_private_network() {
    [ "${TAGMON_NETNS:-}" = "$script_path" ] && return 0
    if netns_problem=$(unshare -n true 2>&1); then
        exec unshare -n env TAGMON_NETNS="$script_path" bash -c '
            if ! ip link set lo up; then
                echo "!!! cannot bring up loopback in a new network namespace" >&2
                exit 1
            fi
            exec bash "$0" "$@"' "$script_path" "$@"
    fi
    netns_problem="unshare -n: ${netns_problem:-refused}"
    return 1
}

# Runs a command in a network namespace of its own (inside this one, if the script is in one):
# steps that run side by side each have their own loopback and so their own port 4099.
in_own_network() {
    unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

# Builds PRESET in DIR (only the TARGETs, if given), logging to $out/build-PRESET.log; on
# failure prints the errors and returns 1. A folder is configured when it is new or the presets
# changed since; otherwise the build itself configures again if a CMake file changed, so steps
# that build into the same folder one after another do not repeat the work.
build_preset() {
    local preset=$1 dir=$2
    shift 2
    local log="$out/build-$preset.log"
    mkdir -p "$out"
    local configure=(true)
    [ "$dir/CMakeCache.txt" -nt CMakePresets.json ] || configure=(cmake --preset "$preset" -B "$dir")
    if ! { "${configure[@]}" && cmake --build "$dir" -j "$(nproc)" ${1:+--target "$@"}; } \
        >"$log" 2>&1; then
        grep -E -A3 'error|FAILED' "$log" | head -40
        echo "$script_name: building $preset failed (warnings are errors; see $log)" >&2
        return 1
    fi
}

# Without a reachable display, starts a private Xvfb on a free display number from 90 up and
# exports DISPLAY; stop_own_xvfb ends it (only the one started here). Scripts that start one at
# the same moment take turns choosing the number: in network namespaces of their own, two Xvfb
# would both take the same number (each has its own abstract socket) and fight over its lock
# and socket files.
own_xvfb_pid=""
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    local lock n=90
    exec {lock}>/tmp/.tagmon-display.lock
    flock "$lock"
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp {lock}>&- >/dev/null 2>&1 &
    own_xvfb_pid=$!
    export DISPLAY=":$n"
    local ready=1
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && [ -e "/tmp/.X$n-lock" ] && ready=0 && break
        sleep 0.1
    done
    exec {lock}>&-
    [ "$ready" -eq 0 ] && return 0
    echo "Xvfb did not start on $DISPLAY" >&2
    stop_own_xvfb
    return 1
}

stop_own_xvfb() {
    if [ -n "$own_xvfb_pid" ]; then
        kill "$own_xvfb_pid" 2>/dev/null
        wait "$own_xvfb_pid" 2>/dev/null
        own_xvfb_pid=""
    fi
}

# Uses the Wine prefix PREFIX (scripts/wine-env.sh), set up on first use; `use_wine PREFIX com`
# its twin whose COM ports are exactly the links made in it (com_prefix_ready).
use_wine() {
    export WINEPREFIX=$1
    source "$root/scripts/wine-env.sh"
    if [ "${2:-}" = com ]; then com_prefix_ready; else wine_prefix_ready; fi
}

# Starts the current prefix's server for good, with Wine's own background programs, before any
# Windows program: started by the first program instead, they would inherit its output and hold
# it open for as long as later programs run (under ctest one test would last until the last one
# ends). stop_wine_server ends the server and every program in the prefix.
# The prefix is $WINEPREFIX; Wine's environment stays inside these two.
wine_server_started=""
start_wine_server() {
    (
        source "$root/scripts/wine-env.sh"
        wine_prefix_ready
        wineserver -p >>"$out/wine.log" 2>&1
        wine cmd /c exit >/dev/null 2>&1
    )
    wine_server_started=1
}

stop_wine_server() {
    [ -n "$wine_server_started" ] || return 0
    (
        source "$root/scripts/wine-env.sh"
        wineserver -k
        wineserver -w
    )
    wine_server_started=""
}

# The UI driver of a win32 build (`uidriver_exe`), its complaints in $out/wine.log. Controls are
# named as the window tests' headers name them (`uidriver.exe names` lists them).
uidriver_exe=""
uidriver() {
    timeout 90 wine "$uidriver_exe" "$@" 2>>"$out/wine.log"
}

# Starts a Windows program with a window of CLASS through uidriver, running any further uidriver
# COMMANDs on it, and keeps its Windows pid in program_pid. uidriver's output goes to a file, not
# a pipe: the program outlives uidriver and would hold a pipe open.
program_pid=""
program_class=""
start_window_program() {
    local exe=$1 class=$2
    shift 2
    uidriver --class "$class" --timeout 30000 start "$exe" "$@" >"$out/uidriver.txt"
    local status=$?
    program_pid=$(sed -n 's/^pid \([0-9]*\).*/\1/p' "$out/uidriver.txt")
    program_class=$class
    return $status
}

# uidriver's COMMANDs on the program started last.
drive() {
    uidriver --pid "$program_pid" --class "$program_class" "$@"
}

# Closes the program's window as its close box does and waits for the program to end.
close_window_program() {
    drive --timeout 10000 close >/dev/null || return 1
    program_pid=""
}

# The monitor started last, connected to the reader at ADDRESS as an operator does it: address
# entered, start pressed, logged in, grid filled.
connect_monitor() {
    drive --timeout 15000 set-ip IP_ADDRESS "$1" click START_BUTTON \
        wait-text CONNECTION_TEXT "已连接" wait-filled ROW0.SERIAL
}

# Saves the top-level X window titled TITLE as PICTURE once it has had time to paint. The window
# itself, not that part of the screen: a grab of the screen misses the caption's buttons.
save_window_picture() {
    local title=$1 picture=$2 id
    sleep 1.5
    id=$(xwininfo -root -children | awk -v t="\"$title\": (" 'index($0, t) { print $1; exit }')
    [ -n "$id" ] && import -window "$id" "$picture"
}

# Starts a command in the background with its output in LOG, keeping its pid in started_pids
# (stop_started ends them) and in last_pid; fails if it is gone half a second later.
started_pids=()
last_pid=""
start_background() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    last_pid=$!
    started_pids+=("$last_pid")
    sleep 0.5
    kill -0 "$last_pid" 2>/dev/null && return 0
    cat "$log" >&2
    return 1
}

# The Linux readersim READERSIM serving the reader's serial settings port on a pseudo-terminal
# that the current (COM) prefix sees as COM3, with READERSIM_ARGS; its log is LOG.
com3_link=""
serve_settings_port_as_com3() {
    local readersim=$1 log=$2 pty=""
    shift 2
    start_background "$log" "$readersim" --no-udp --serial-pty "$@" || return 1
    for _ in $(seq 50); do
        pty=$(sed -n 's/^serial: \(\/dev\/pts\/[0-9]*\)$/\1/p' "$log")
        [ -n "$pty" ] && break
        sleep 0.1
    done
    if [ -z "$pty" ]; then
        echo "readersim named no pseudo-terminal (see $log)" >&2
        return 1
    fi
    rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
    com3_link="$WINEPREFIX/dosdevices/com3"
    ln -s "$pty" "$com3_link"
}

# Ends what this script started: the Windows program (closed, or ended if it will not close),
# the background commands, the COM3 link, the private Xvfb.
stop_started() {
    if [ -n "$program_pid" ]; then
        drive --timeout 5000 close >/dev/null 2>&1 || drive terminate >/dev/null 2>&1
        program_pid=""
    fi
    local k
    for ((k = ${#started_pids[@]} - 1; k >= 0; k--)); do
        kill "${started_pids[k]}" 2>/dev/null
        wait "${started_pids[k]}" 2>/dev/null
    done
    started_pids=()
    if [ -n "$com3_link" ]; then
        rm -f "$com3_link"
        com3_link=""
    fi
    stop_own_xvfb
}
