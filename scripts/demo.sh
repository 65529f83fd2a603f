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
#
# `demo.sh site` shows the site in a browser: two readersim processes with tags walking from
# station to station (127.0.0.1 "north", 127.0.0.2 "south"), `tagwatch serve` following both
# with a SQLite history (build/demo/site.db) and the page on http://127.0.0.1:8080. With a
# display Chromium opens the page and the demo runs until Ctrl-C. Without one it runs in a
# network namespace of its own, saves a picture of the board taken by headless Chromium
# (build/demo/site.png), prints the places as text (build/demo/site.txt) and ends. Only the
# native build (build/native, or DEMO_NATIVE_BUILD) is needed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root"

native_dir=${DEMO_NATIVE_BUILD:-build/native}
win32_dir=${DEMO_WIN32_BUILD:-build/win32}
readersim="$native_dir/tools/readersim/readersim"
uidriver_exe="$win32_dir/tools/uidriver/uidriver.exe"
out=build/demo
reader_address=127.0.0.1
headless_seconds=15

program=${1:-tagmon}
case "$program" in
    tagmon | tagmon-lite) class=LUMORA ;;
    readercfg) class=HALDOR_DEMO ;;
    site) ;;
    *)
        echo "usage: demo.sh [tagmon|tagmon-lite|readercfg|site]" >&2
        exit 2
        ;;
esac

# Live, the demo waits for the operator to close the window; headless, it goes on.
watch_live() {
    say "$program is running on $DISPLAY: $1, close its window to end"
    wine "$uidriver_exe" --class "$class" --pid "$program_pid" wait-exit 2>>"$out/wine.log"
    program_pid=""
    say "$program closed"
    exit 0
}

demo_readercfg() {
    # The addresses below exist only inside readersim's replies; nothing is sent to them.
    serve_settings_port_as_com3 "$readersim" "$out/readersim.log" --ip 192.168.10.20 \
        --mask 255.255.255.0 --gateway 192.168.10.1 --options 0,2,0 \
        --version "QKR-M7 readersim" || fail "readersim does not serve the settings port"
    say "readersim serves the settings port, which readercfg sees as COM3"

    start_window_program "$root/$win32_dir/settings/readercfg.exe" "$class" click OPEN_CLOSE ||
        fail "could not start readercfg and open COM3 (see $out/wine.log)"
    say "readercfg started (Windows pid $program_pid), COM3 opened"
    drive --timeout 10000 wait-text VERSION "QKR-M7 readersim" ||
        fail "readercfg shows no reply from readersim"
    say "the reader's settings are shown"

    [ "$live" -eq 1 ] && watch_live "edit, press 应用"

    save_window_picture "$(drive title | tr -d '\r')" "$out/readercfg.png" || fail "no screenshot"
    say "screenshot: $out/readercfg.png"
    drive text PORT_LIST text IP_ADDRESS text SUBNET_MASK text GATEWAY text OPTION_LIST \
        text VERSION |
        paste -d' ' <(printf '%s\n' 串口号: IP地址: 子网掩码: 默认网关: 读卡天线: 版本号:) - |
        tee "$out/readercfg.txt"
    drive click APPLY message message-ok || fail "no success box after Apply"
    grep "set: applied" "$out/readersim.log" || fail "readersim applied nothing"
    close_window_program || fail "readercfg did not end when closed"
    say "done"
}

demo_monitor() {
    start_background "$out/readersim.log" "$readersim" --address "$reader_address" --tags 36 \
        --rate 12 --stations 1-4 --low-battery 15 --extra 25 --silent 10 --seed 7 ||
        fail "readersim did not start"
    say "readersim on $reader_address:4099 (pid $last_pid, log $out/readersim.log)"

    start_window_program "$root/$win32_dir/monitor/$program.exe" "$class" ||
        fail "could not start $program (see $out/wine.log)"
    say "$program started (Windows pid $program_pid)"
    connect_monitor "$reader_address" ||
        fail "$program did not log in to readersim and fill its grid (see $out/wine.log)"
    say "reader address $reader_address entered, start pressed, logged in, grid filled"

    [ "$live" -eq 1 ] && watch_live "watch it, page through the tags"

    sleep "$headless_seconds"
    save_window_picture "$(drive title | tr -d '\r')" "$out/$program.png" || fail "no screenshot"
    say "screenshot: $out/$program.png"
    drive grid | tee "$out/grid.txt"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "could not read the grid"
    close_window_program || fail "$program did not end when closed"
    say "done"
}

# The site's page, served by tagwatch; the board is what a control room's screen shows.
demo_site() {
    local tagwatch="$native_dir/tools/tagwatch/tagwatch" url=http://127.0.0.1:8080 live=0
    [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && live=1
    # Headless, nothing of the demo needs the machine's own network: it runs apart from it.
    if [ "$live" -eq 0 ]; then
        enter_private_network site || fail "no network namespace of its own ($netns_problem)"
    fi
    say "building readersim and tagwatch (native preset, $native_dir)"
    build_preset native "$native_dir" readersim tagwatch || fail "build failed"
    trap stop_started EXIT
    trap 'exit 130' INT TERM
    start_background "$out/readersim-north.log" "$readersim" --address 127.0.0.1 --tags 40 \
        --walkers 12 --rate 40 --stations 1-4 --low-battery 10 --silent 15 --seed 5 ||
        fail "readersim north did not start"
    start_background "$out/readersim-south.log" "$readersim" --address 127.0.0.2 --tags 30 \
        --ids 20001-20999 --walkers 10 --rate 30 --stations 1-3 --silent 15 --seed 2 ||
        fail "readersim south did not start"
    say "readersim north on 127.0.0.1 and south on 127.0.0.2, tags walking"
    rm -f "$out"/site.db*
    start_background "$out/serve.log" "$tagwatch" serve --reader north=127.0.0.1 \
        --reader south=127.0.0.2 --db "$out/site.db" --http 127.0.0.1:8080 ||
        fail "tagwatch serve did not start (see $out/serve.log)"
    local serve_pid=$last_pid ready=1
    for _ in $(seq 50); do
        /usr/bin/python3 -c "import urllib.request as u; u.urlopen('$url/api/status', timeout=1)" \
            2>/dev/null && ready=0 && break
        sleep 0.2
    done
    [ "$ready" -eq 0 ] || fail "the page is not served on $url (see $out/serve.log)"
    say "tagwatch serve: history in $out/site.db, the page on $url"
    if [ "$live" -eq 1 ]; then
        local sandbox=()
        [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
        chromium "${sandbox[@]}" --new-window "$url/" >"$out/chromium.log" 2>&1 &
        say "the page is open in Chromium on $DISPLAY; Ctrl-C ends the demo"
        wait "$serve_pid"
        exit 0
    fi
    sleep 12
    /usr/bin/python3 scripts/site_picture.py "$url" "$out/site.png" >"$out/site.txt" ||
        fail "no picture of the board"
    say "screenshot: $out/site.png"
    cat "$out/site.txt"
    say "done"
}

install_deps || exit 1
mkdir -p "$out"
if [ "$program" = site ]; then
    demo_site
    exit 0
fi
: >"$out/wine.log"
say "building readersim (native preset, $native_dir)"
build_preset native "$native_dir" readersim || fail "build failed"
say "building $program and uidriver (win32 preset, $win32_dir)"
build_preset win32 "$win32_dir" "$program" uidriver || fail "build failed"

trap stop_started EXIT
trap 'exit 130' INT TERM
# A first start of Wine sets up its prefix, which takes a while. readercfg's prefix is the twin
# whose COM ports are exactly the links made here.
prefix=${WINEPREFIX:-$root/build/wineprefix}
if [ "$program" = readercfg ]; then use_wine "$prefix" com; else use_wine "$prefix"; fi
ensure_display || fail "no display and no Xvfb"
live=1
[ -n "$own_xvfb_pid" ] && live=0

if [ "$program" = readercfg ]; then demo_readercfg; else demo_monitor; fi
