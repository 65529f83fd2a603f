#!/usr/bin/env bash
# The demo: builds readersim (Linux) and tagmon with the uidriver tool (Windows), starts
# readersim on 127.0.0.1 with a few dozen tags, opens tagmon under Wine and, as an operator
# would, enters 127.0.0.1 and presses start. `bash scripts/demo.sh tagmon-lite` does the same
# with tagmon-lite.
#
# With a display ($DISPLAY reachable) you watch tagmon live; the demo ends when you close its
# window. Without one it runs on a private Xvfb for a while, saves a screenshot to
# build/demo/PROGRAM.png, prints the visible grid as text and closes everything it started.
# Exits non-zero if tagmon did not log in or its grid stayed empty. The build folders are
# build/native and build/win32 unless DEMO_NATIVE_BUILD / DEMO_WIN32_BUILD name others.
#
# `demo.sh readercfg` shows the settings tool instead: readersim serves the reader's serial
# settings port on a pseudo-terminal, which the Wine prefix sees as COM3; readercfg opens it
# and shows the reader's settings. Live, you take it from there. Headless, it saves
# build/demo/readercfg.png, presses Apply, reports the success box and what readersim applied,
# and closes everything it started.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

native_dir=${DEMO_NATIVE_BUILD:-build/native}
win32_dir=${DEMO_WIN32_BUILD:-build/win32}
out=build/demo
reader_address=127.0.0.1
headless_seconds=15

program=${1:-tagmon}
case "$program" in
    tagmon | tagmon-lite | readercfg) ;;
    *)
        echo "usage: demo.sh [tagmon|tagmon-lite|readercfg]" >&2
        exit 2
        ;;
esac

readersim_pid=""
tagmon_pid=""
readercfg_pid=""
com_link=""

say() { echo "demo: $*"; }

uidriver() {
    timeout 90 scripts/wine-run.sh "$win32_dir/tests/ui/uidriver.exe" "$@" 2>>"$out/wine.log"
}

cleanup() {
    if [ -n "$readercfg_pid" ]; then
        uidriver --class HALDOR_DEMO --pid "$readercfg_pid" --timeout 5000 close >/dev/null 2>&1 ||
            uidriver --pid "$readercfg_pid" terminate >/dev/null 2>&1
        readercfg_pid=""
    fi
    if [ -n "$com_link" ]; then
        rm -f "$com_link"
        com_link=""
    fi
    if [ -n "$tagmon_pid" ]; then
        uidriver --pid "$tagmon_pid" --timeout 5000 close >/dev/null 2>&1 ||
            uidriver --pid "$tagmon_pid" terminate >/dev/null 2>&1
        tagmon_pid=""
    fi
    if [ -n "$readersim_pid" ]; then
        kill "$readersim_pid" 2>/dev/null
        wait "$readersim_pid" 2>/dev/null
        readersim_pid=""
    fi
    stop_own_xvfb
}

fail() {
    echo "demo: FAILED: $*" >&2
    exit 1
}

build() {
    local preset=$1 dir=$2
    shift 2
    say "building $* ($preset preset, $dir)"
    local log="$out/build-$preset.log"
    if ! { cmake --preset "$preset" -B "$dir" && cmake --build "$dir" --target "$@"; } >"$log" 2>&1; then
        grep -E 'error|FAILED' "$log" | head -20
        fail "build failed, see $log"
    fi
}

# Starts readersim with `readersim_args`, logging to $out/readersim.log; sets readersim_pid.
start_readersim() {
    "$native_dir/tools/readersim/readersim" "$@" >"$out/readersim.log" 2>&1 &
    readersim_pid=$!
    sleep 0.5
    kill -0 "$readersim_pid" 2>/dev/null || {
        readersim_pid=""
        cat "$out/readersim.log" >&2
        fail "readersim did not start"
    }
}

demo_readercfg() {
    build native "$native_dir" readersim
    build win32 "$win32_dir" readercfg uidriver
    source scripts/xvfb.sh
    source scripts/wine-env.sh
    com_prefix_ready  # COM ports there are exactly the links made below
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    ensure_display || fail "no display and no Xvfb"
    local live=1
    [ -n "$own_xvfb_pid" ] && live=0

    # The addresses below exist only inside readersim's replies; nothing is sent to them.
    start_readersim --no-udp --serial-pty --ip 192.168.10.20 --mask 255.255.255.0 \
        --gateway 192.168.10.1 --options 0,2,0 --version "QKR-M7 readersim"
    local pty
    for _ in $(seq 50); do
        pty=$(sed -n 's/^serial: \(\/dev\/pts\/[0-9]*\)$/\1/p' "$out/readersim.log")
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] || fail "readersim named no pseudo-terminal (see $out/readersim.log)"
    rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
    com_link="$WINEPREFIX/dosdevices/com3"
    ln -s "$pty" "$com_link"
    say "readersim serves the settings port on $pty, which readercfg sees as COM3"

    uidriver --class HALDOR_DEMO --timeout 30000 start "$root/$win32_dir/settings/readercfg.exe" \
        click 1014 >"$out/uidriver.txt"
    local started=$?
    readercfg_pid=$(sed -n 's/^pid \([0-9]*\).*/\1/p' "$out/uidriver.txt")
    [ "$started" -eq 0 ] || fail "could not start readercfg and open COM3 (see $out/wine.log)"
    say "readercfg started (Windows pid $readercfg_pid), COM3 opened"
    local rc=(uidriver --class HALDOR_DEMO --pid "$readercfg_pid")
    "${rc[@]}" --timeout 10000 wait-text 1058 "QKR-M7 readersim" ||
        fail "readercfg shows no reply from readersim"
    say "the reader's settings are shown"

    if [ "$live" -eq 1 ]; then
        say "readercfg is running on $DISPLAY: edit, press 应用, close its window to end"
        scripts/wine-run.sh "$win32_dir/tests/ui/uidriver.exe" --class HALDOR_DEMO \
            --pid "$readercfg_pid" wait-exit 2>>"$out/wine.log"
        readercfg_pid=""
        say "readercfg closed"
        exit 0
    fi

    import -window root -crop 310x380+540+170 "$out/readercfg.png" || fail "no screenshot"
    say "screenshot: $out/readercfg.png"
    "${rc[@]}" text 1013 text 1003 text 1036 text 1037 text 1020 text 1058 |
        paste -d' ' <(printf '%s\n' 串口号: IP地址: 子网掩码: 默认网关: 读卡天线: 版本号:) - |
        tee "$out/readercfg.txt"
    "${rc[@]}" click 1047 message message-ok || fail "no success box after Apply"
    grep "set: applied" "$out/readersim.log" || fail "readersim applied nothing"
    "${rc[@]}" --timeout 10000 close || fail "readercfg did not end when closed"
    readercfg_pid=""
    say "done"
}

bash scripts/install-deps.sh || exit 1
mkdir -p "$out"
: >"$out/wine.log"
if [ "$program" = readercfg ]; then
    demo_readercfg
    exit 0
fi
build native "$native_dir" readersim
build win32 "$win32_dir" "$program" uidriver

source scripts/xvfb.sh
source scripts/wine-env.sh
wine_prefix_ready  # a first start of Wine sets up its prefix, which takes a while
trap cleanup EXIT
trap 'exit 130' INT TERM
ensure_display || fail "no display and no Xvfb"
live=1
[ -n "$own_xvfb_pid" ] && live=0

start_readersim --address "$reader_address" --tags 36 --rate 12 \
    --stations 1-4 --low-battery 15 --extra 25 --silent 10 --seed 7
say "readersim on $reader_address:4099 (pid $readersim_pid, log $out/readersim.log)"

# uidriver prints "pid N" for the tagmon it started; a file, not a pipe, takes it, since
# tagmon lives on after uidriver and would hold a pipe open.
uidriver --timeout 30000 start "$root/$win32_dir/monitor/$program.exe" \
    set-ip "$reader_address" click 1016 >"$out/uidriver.txt"
started=$?
tagmon_pid=$(sed -n 's/^pid \([0-9]*\).*/\1/p' "$out/uidriver.txt")
[ "$started" -eq 0 ] || fail "could not start tagmon and press start (see $out/wine.log)"
say "tagmon started (Windows pid $tagmon_pid), reader address $reader_address entered, start pressed"

uidriver --pid "$tagmon_pid" --timeout 15000 wait-text 1041 "已连接" ||
    fail "tagmon did not log in to readersim"
say "tagmon logged in"
uidriver --pid "$tagmon_pid" --timeout 10000 wait-filled 1088 || fail "the grid stays empty"

if [ "$live" -eq 1 ]; then
    say "tagmon is running on $DISPLAY: watch it, page through the tags, close its window to end"
    scripts/wine-run.sh "$win32_dir/tests/ui/uidriver.exe" --pid "$tagmon_pid" wait-exit \
        2>>"$out/wine.log"
    tagmon_pid=""
    say "tagmon closed"
    exit 0
fi

sleep "$headless_seconds"
import -window root "$out/$program.png" || fail "no screenshot"
say "screenshot: $out/$program.png"
uidriver --pid "$tagmon_pid" grid | tee "$out/grid.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "could not read the grid"
uidriver --pid "$tagmon_pid" --timeout 10000 close || fail "tagmon did not end when closed"
tagmon_pid=""
say "done"
