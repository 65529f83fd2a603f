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
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

program=${1:-tagmon}
case "$program" in
    tagmon | tagmon-lite) ;;
    *) echo "usage: bash scripts/demo.sh [tagmon|tagmon-lite]" >&2; exit 2 ;;
esac
native_dir=${DEMO_NATIVE_BUILD:-build/native}
win32_dir=${DEMO_WIN32_BUILD:-build/win32}
out=build/demo
reader_address=127.0.0.1
headless_seconds=15

readersim_pid=""
tagmon_pid=""

say() { echo "demo: $*"; }

uidriver() {
    timeout 90 scripts/wine-run.sh "$win32_dir/tests/ui/uidriver.exe" "$@" 2>>"$out/wine.log"
}

cleanup() {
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

bash scripts/install-deps.sh || exit 1
mkdir -p "$out"
: >"$out/wine.log"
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

"$native_dir/tools/readersim/readersim" --address "$reader_address" --tags 36 --rate 12 \
    --stations 1-4 --low-battery 15 --extra 25 --silent 10 --seed 7 >"$out/readersim.log" 2>&1 &
readersim_pid=$!
sleep 0.5
kill -0 "$readersim_pid" 2>/dev/null || {
    readersim_pid=""
    cat "$out/readersim.log" >&2
    fail "readersim did not start"
}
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
