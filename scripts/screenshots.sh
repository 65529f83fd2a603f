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
# shown with the settings it read from there. The pictures of the site's page come from a run of
# the browser test against the native tagwatch and readersim (build/native).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root"
enter_private_network "$@" || fail "no network namespace of its own ($netns_problem)"

out=${1:-build/screenshots}
win32_dir=${SCREENSHOTS_WIN32_BUILD:-build/win32}
native_dir=${SCREENSHOTS_NATIVE_BUILD:-build/native}
# The path of a program of the release, as the build's list of them names it (empty if none).
listed() { awk -F'\t' -v exe="/$1" 'substr($1, length($1) - length(exe) + 1) == exe { print $1 }' \
    "$win32_dir/release-programs.txt"; }
readercfg_exe=$(listed readercfg.exe)
uidriver_exe="$win32_dir/tools/uidriver/uidriver.exe"
reader_address=127.0.0.1
mkdir -p "$out"
rm -f "$out"/*.png  # no picture of an earlier run may pass for a current one
: >"$out/wine.log"

cleanup() {
    stop_started
    wineserver -w
}

shoot() {
    save_window_picture "$1" "$out/$2.png" || fail "cannot save the window titled $1 as $2.png"
    say "$out/$2.png"
}

# Waits up to a limit until a red (offline) row is on the visible page: a row whose number is
# shown and whose distance is empty.
wait_red_row() {
    local query=() row _
    for row in $(seq 0 11); do query+=(text "ROW$row.SERIAL" text "ROW$row.DISTANCE"); done
    for _ in $(seq 60); do
        drive "${query[@]}" | tr -d '\r' |
            awk 'NR % 2 { number = $0; next } number != "" && $0 == "" { red = 1 }
                 END { exit !red }' && return 0
        sleep 1
    done
    fail "no offline row on the first page"
}

# The monitor started last, connected to readersim with an offline row on its first page.
monitor_running() {
    connect_monitor "$reader_address" ||
        fail "the monitor did not connect to readersim (see $out/wine.log)"
    wait_red_row
}

# The settings tool: the prefix's COM ports are the links made here alone (com_prefix_ready).
shoot_readercfg() {
    serve_settings_port_as_com3 "$native_dir/tools/readersim/readersim" \
        "$out/readersim-serial.log" --version "QKR-M7 V2.1" ||
        fail "readersim does not serve the settings port"
    start_window_program "$readercfg_exe" HALDOR_DEMO || fail "cannot start $readercfg_exe"
    drive --timeout 15000 click OPEN_CLOSE wait-text VERSION "QKR-M7 V2.1" >/dev/null ||
        fail "readercfg shows no settings from readersim"
    shoot "QKR-M7设置工具V1.1" readercfg
    close_window_program || fail "readercfg did not end when closed"
}

unset DISPLAY
trap cleanup EXIT
trap 'exit 130' INT TERM
ensure_display || fail "no Xvfb"
# A prefix of COM ports, where Wine draws the window frames and captions itself: there is no
# window manager to draw them.
use_wine "$root/build/wineprefix-screenshots" com

# Twenty tags on stations 1 to 4, a third of them falling silent now and then (red rows), some
# with a low battery or extra data: one page of the grid shows every kind of row.
start_background "$out/readersim.log" wine "$(listed readersim.exe)" --address "$reader_address" \
    --tags 20 --rate 10 --stations 1-4 --low-battery 15 --extra 30 --silent 35 --silence 30 \
    --seed 11 || fail "readersim.exe did not start"

start_window_program "$(listed tagmon.exe)" LUMORA || fail "cannot start tagmon.exe"
shoot tagmonV1.4 tagmon-start
monitor_running
# The alert goes to the tag of the first row, the text message to the tag of the second.
cell() { drive text "$1" | tr -d '\r'; }
drive set-text ALERT_STATION "$(cell ROW0.STATION)" set-text ALERT_TAG_ID "$(cell ROW0.TAG_ID)" \
    click ALERT_BUTTON set-text SMS_STATION "$(cell ROW1.STATION)" \
    set-text SMS_TAG_ID "$(cell ROW1.TAG_ID)" set-text SMS_NUMBER 17 \
    set-text SMS_TEXT "请到3号门集合" >/dev/null ||
    fail "cannot fill in the alert and the text message"
shoot tagmonV1.4 tagmon-running
close_window_program || fail "tagmon did not end when closed"

start_window_program "$(listed tagmon-lite.exe)" LUMORA || fail "cannot start tagmon-lite.exe"
monitor_running
shoot tagmonV1.5 tagmon-lite-running
close_window_program || fail "tagmon-lite did not end when closed"

[ -z "$readercfg_exe" ] || shoot_readercfg

# The site in a browser: a run of the browser test (headless Chromium, the native tagwatch serving
# the page with two readersim processes) leaves the guide's pictures of the page here.
site_tagwatch="$native_dir/tools/tagwatch/tagwatch"
[ -x "$site_tagwatch" ] || fail "no $site_tagwatch for the pictures of the site's page"
/usr/bin/python3 tests/tools/tagwatch/browser_test.py "$site_tagwatch" \
    "$native_dir/tools/readersim/readersim" 127.0.89 "$out/site-run" --db --no-load \
    --screenshots "$out" >"$out/site-run.log" 2>&1 ||
    fail "the browser test failed while taking the site's pictures (see $out/site-run.log)"
say "$out/site-*.png"
