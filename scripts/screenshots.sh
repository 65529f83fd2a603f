#!/usr/bin/env bash
# Takes the operator guide's screenshots from the programs of a win32 build, so the guide
# always shows what the current programs look like:
#
#     bash scripts/screenshots.sh [OUT_DIR]      (default build/screenshots)
#
# The programs run under Wine on a private Xvfb, in a Wine prefix of their own (its COM ports
# are only the links made here, and Wine draws the window frames), and in a network namespace
# of their own where readersim.exe answers on 127.0.0.1: nothing reaches a real network. uidriver
# operates them as an operator would; `import` saves each program's own window. The build
# folder is build/win32 unless SCREENSHOTS_WIN32_BUILD names another; it must hold tagmon,
# tagmon-lite, readersim and uidriver. If it also holds readercfg (release-programs.txt names
# it), the Linux readersim of build/native (or SCREENSHOTS_NATIVE_BUILD) serves the reader's
# serial settings port on a pseudo-terminal that the prefix sees as COM3, and readercfg is
# shown with the settings it read from there.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -z "${SCREENSHOTS_NETNS:-}" ]; then
    exec unshare -n env SCREENSHOTS_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' \
        "$0" "$@"
fi

out=${1:-build/screenshots}
win32_dir=${SCREENSHOTS_WIN32_BUILD:-build/win32}
native_dir=${SCREENSHOTS_NATIVE_BUILD:-build/native}
# The path of a program of the release, as the build's list of them names it (empty if none).
listed() { awk -F'\t' -v exe="/$1" 'substr($1, length($1) - length(exe) + 1) == exe { print $1 }' \
    "$win32_dir/release-programs.txt"; }
readercfg_exe=$(listed readercfg.exe)
uidriver_exe="$win32_dir/tests/ui/uidriver.exe"
reader_address=127.0.0.1
mkdir -p "$out"
rm -f "$out"/*.png  # no picture of an earlier run may pass for a current one
log="$out/screenshots.log"
: >"$log"

export WINEPREFIX="$root/build/wineprefix-screenshots"
source scripts/xvfb.sh
source scripts/wine-env.sh

readersim_pid=""
serial_pid=""
program_pid=""

fail() {
    echo "screenshots: FAILED: $*" >&2
    exit 1
}

uidriver() {
    timeout 90 wine "$uidriver_exe" "$@" 2>>"$log"
}

cleanup() {
    [ -z "$program_pid" ] || uidriver --pid "$program_pid" terminate >/dev/null
    local pid
    for pid in $readersim_pid $serial_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -f "$WINEPREFIX/dosdevices/com3"
    wineserver -w
    stop_own_xvfb
}

# Starts a program and keeps its Windows pid; uidriver's output goes to a file, not a pipe,
# since the program outlives uidriver and would hold a pipe open.
start_program() {
    local exe=$1 class=$2
    uidriver --class "$class" --timeout 30000 start "$exe" >"$out/uidriver.txt" ||
        fail "cannot start $exe (see $log)"
    program_pid=$(sed -n 's/^pid \([0-9]*\).*/\1/p' "$out/uidriver.txt")
}

close_program() {
    uidriver --pid "$program_pid" --class "$1" --timeout 10000 close >/dev/null ||
        fail "the program did not end when closed"
    program_pid=""
}

# Saves the top-level X window whose title is $1 once it has had time to paint.
shoot() {
    local title=$1 name=$2 id
    sleep 1.5
    id=$(xwininfo -root -children | awk -v t="\"$title\": (" 'index($0, t) { print $1; exit }')
    [ -n "$id" ] || fail "no window titled $title"
    import -window "$id" "$out/$name.png" || fail "cannot save $name.png"
    echo "screenshots: $out/$name.png"
}

# Waits up to a limit until a red (offline) row is on the visible page: a row whose number is
# shown and whose distance is empty. The cells are the number and distance cells of rows 0..11.
wait_red_row() {
    local cells=(1088 1110 1112 1116 1118 1122 1124 1128 1130 1134 1136 1140 1142 1146 1148 1152
        1154 1158 1160 1164 1166 1170 1172 1176)
    local query=() id _
    for id in "${cells[@]}"; do query+=(text "$id"); done
    for _ in $(seq 60); do
        uidriver --pid "$program_pid" "${query[@]}" | tr -d '\r' |
            awk 'NR % 2 { number = $0; next } number != "" && $0 == "" { red = 1 } END { exit !red }' &&
            return 0
        sleep 1
    done
    fail "no offline row on the first page"
}

# A monitor connected to readersim: address entered, start pressed, logged in, grid filled.
connect_monitor() {
    uidriver --pid "$program_pid" --timeout 15000 set-ip "$reader_address" click 1016 \
        wait-text 1041 "已连接" wait-filled 1088 >/dev/null ||
        fail "the monitor did not connect to readersim (see $log)"
}

# The settings tool: the prefix's COM ports are the links made here alone (com_prefix_ready).
shoot_readercfg() {
    "$native_dir/tools/readersim/readersim" --no-udp --serial-pty --version "QKR-M7 V2.1" \
        >"$out/readersim-serial.log" 2>&1 &
    serial_pid=$!
    local pty _
    for _ in $(seq 50); do
        pty=$(sed -n 's/^serial: \(\/dev\/pts\/[0-9]*\)$/\1/p' "$out/readersim-serial.log")
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] || fail "readersim named no pseudo-terminal (see $out/readersim-serial.log)"
    rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
    ln -s "$pty" "$WINEPREFIX/dosdevices/com3"
    start_program "$readercfg_exe" HALDOR_DEMO
    uidriver --pid "$program_pid" --class HALDOR_DEMO --timeout 15000 click 1014 \
        wait-text 1058 "QKR-M7 V2.1" >/dev/null || fail "readercfg shows no settings from readersim"
    shoot "QKR-M7设置工具V1.1" readercfg
    close_program HALDOR_DEMO
}

unset DISPLAY
trap cleanup EXIT
trap 'exit 130' INT TERM
ensure_display || fail "no Xvfb"
# A prefix of COM ports, where Wine draws the window frames and captions itself: there is no
# window manager to draw them.
com_prefix_ready

# Twenty tags on stations 1 to 4, a third of them falling silent now and then (red rows), some
# with a low battery or extra data: one page of the grid shows every kind of row.
wine "$(listed readersim.exe)" --address "$reader_address" --tags 20 --rate 10 \
    --stations 1-4 --low-battery 15 --extra 30 --silent 35 --silence 30 --seed 11 \
    >"$out/readersim.log" 2>&1 &
readersim_pid=$!

start_program "$(listed tagmon.exe)" LUMORA
shoot tagmonV1.4 tagmon-start
connect_monitor
wait_red_row
# The alert goes to the tag of the first row, the text message to the tag of the second.
cell() { uidriver --pid "$program_pid" text "$1" | tr -d '\r'; }
uidriver --pid "$program_pid" set-text 1181 "$(cell 1089)" set-text 1178 "$(cell 1107)" \
    click 1179 set-text 1194 "$(cell 1182)" set-text 1193 "$(cell 1113)" set-text 1195 17 \
    set-text 1196 "请到3号门集合" >/dev/null || fail "cannot fill in the alert and the text message"
shoot tagmonV1.4 tagmon-running
close_program LUMORA

start_program "$(listed tagmon-lite.exe)" LUMORA
connect_monitor
wait_red_row
shoot tagmonV1.5 tagmon-lite-running
close_program LUMORA

[ -z "$readercfg_exe" ] || shoot_readercfg
