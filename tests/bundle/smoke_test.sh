#!/usr/bin/env bash
# Smoke test of the release bundle as an operator gets it: unpacks dist/tagmon-VERSION-win32.zip
# into a fresh folder with a fresh Wine prefix, checks the SHA-256 list, the import tables and
# the version resources of what it unpacked, then starts every program that
# release-programs.txt names from the unpacked copy: a window program must show a window of its
# class with its title and end with exit code 0 when closed; a console program must answer
# --help. The build folder (for that list and the uidriver tool) is build/win32 unless
# DIST_WIN32_BUILD names another. Prints one line per check; exits 1 if any failed.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
cd "$root"

win32_dir=${DIST_WIN32_BUILD:-build/win32}
version=$(head -1 VERSION)
name="tagmon-$version-win32"
zip="dist/$name.zip"
work="$root/build/bundle-smoke"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
failures=0

ok() { echo "smoke: ok: $*"; }
bad() {
    echo "smoke: FAILED: $*"
    failures=$((failures + 1))
}

[ -f "$zip" ] || { echo "smoke: FAILED: no $zip (run scripts/dist.sh)"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
"$python" -m zipfile -e "$zip" "$work" || { echo "smoke: FAILED: cannot unpack $zip"; exit 1; }
bundle="$work/$name"

(cd "$bundle" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS matches" ||
    bad "SHA256SUMS does not match the files"
for guide in guide.zh.md guide.en.md guide.zh.html guide.en.html; do
    [ -s "$bundle/$guide" ] || bad "no $guide in the bundle"
done
"$python" scripts/check_exe.py "$version" "$bundle"/*.exe && ok "imports and version resources" ||
    bad "import table or version resource"

out=$work
uidriver_exe="$win32_dir/tools/uidriver/uidriver.exe"
trap 'stop_started; stop_wine_server' EXIT
ensure_display || { echo "smoke: FAILED: no display"; exit 1; }
use_wine "$work/wineprefix"
start_wine_server

while IFS=$'\t' read -r path class title; do
    exe=$(basename "$path")
    if [ ! -f "$bundle/$exe" ]; then
        bad "$exe is not in the bundle"
        continue
    fi
    if [ -z "$class" ]; then
        help=$(timeout 60 wine "$bundle/$exe" --help 2>>"$work/wine.log")
        status=$?
        # "Usage:" and the program's name: readersim names itself on that line, tagwatch on
        # the lines below it.
        if [ "$status" -eq 0 ] && grep -q "^Usage:" <<<"$help" &&
            grep -qw "${exe%.exe}" <<<"$help"; then
            ok "$exe --help"
        else
            bad "$exe --help: exit $status"
        fi
        continue
    fi
    # start prints "pid N", title the window's title, close "exit CODE" once the program ended.
    report=$(uidriver --class "$class" --timeout 30000 start "$bundle/$exe" title close | tr -d '\r')
    shown=$(sed -n 2p <<<"$report")
    ended=$(sed -n 3p <<<"$report")
    if [ "$shown" = "$title" ] && [ "$ended" = "exit 0" ]; then
        ok "$exe: window $class \"$title\", closed with exit code 0"
    else
        bad "$exe: expected a window $class \"$title\" that ends with exit 0; uidriver said: $(tr '\n' ' ' <<<"$report")"
        pid=$(sed -n 's/^pid \([0-9]*\).*/\1/p' <<<"$report")
        [ -z "$pid" ] || uidriver --pid "$pid" terminate
    fi
done <"$win32_dir/release-programs.txt"

[ "$failures" -eq 0 ] && echo "smoke: bundle $name passed" || echo "smoke: $failures checks failed"
[ "$failures" -eq 0 ]
