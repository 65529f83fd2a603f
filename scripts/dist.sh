#!/usr/bin/env bash
# Makes the release bundle: builds the win32 preset, takes the guide's screenshots from the
# programs just built (scripts/screenshots.sh), renders the guide to printable HTML, checks every
# executable (32-bit, no DLL outside Windows, version resource; scripts/check_exe.py) and packs
#
#     dist/tagmon-VERSION-win32.zip         the bundle (one folder of the same name inside)
#     dist/tagmon-VERSION-win32.zip.sha256  the zip's own checksum
#
# The zip holds the programs that cmake/release.cmake lists and this tree builds (tagmon.exe,
# tagmon-lite.exe, readercfg.exe, readersim.exe, tagwatch.exe), the guide in Chinese and English
# as Markdown
# with its screenshots and as HTML, and SHA256SUMS over all of them. The build folders are
# build/win32 and, for the Linux readersim that serves readercfg's COM port in its screenshot and
# the Linux tagwatch that serves the site's page in its pictures, build/native, unless DIST_WIN32_BUILD / DIST_NATIVE_BUILD name others. Exits non-zero on the
# first failed step.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root"

win32_dir=${DIST_WIN32_BUILD:-build/win32}
native_dir=${DIST_NATIVE_BUILD:-build/native}
version=$(head -1 VERSION)
name="tagmon-$version-win32"
out="build/dist"
stage="$out/$name"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

install_deps >/dev/null
say "building the win32 preset in $win32_dir"
mkdir -p "$out"
# The list of programs comes from the configured build, so the first build makes the list.
build_preset win32 "$win32_dir" uidriver
mapfile -t programs < <(cut -f1 "$win32_dir/release-programs.txt")
targets=(uidriver)
for program in "${programs[@]}"; do targets+=("$(basename "$program" .exe)"); done
build_preset win32 "$win32_dir" "${targets[@]}"

# The Linux readersim serves readercfg's COM port in its picture; the Linux tagwatch serves the
# page of the guide's chapter on the site in a browser.
say "building the Linux readersim and tagwatch in $native_dir"
build_preset native "$native_dir" readersim tagwatch

say "taking the screenshots"
SCREENSHOTS_WIN32_BUILD="$win32_dir" SCREENSHOTS_NATIVE_BUILD="$native_dir" \
    bash scripts/screenshots.sh "$out/screenshots"

rm -rf "$stage"
mkdir -p "$stage/images"
cp "${programs[@]}" "$stage/"
cp "$out"/screenshots/*.png "$stage/images/"
for language in zh en; do
    cp "docs/guide.$language.md" "$stage/"
    "$python" scripts/guide_html.py "docs/guide.$language.md" "$stage/images" \
        "$stage/guide.$language.html"
done

say "checking the executables"
"$python" scripts/check_exe.py "$version" "$stage"/*.exe

(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
    xargs sha256sum >SHA256SUMS)
mkdir -p dist
rm -f "dist/$name.zip"
(cd "$out" && "$python" -m zipfile -c "$root/dist/$name.zip" "$name")
(cd dist && sha256sum "$name.zip" >"$name.zip.sha256")
say "dist/$name.zip holds:"
(cd "$out" && find "$name" -type f | LC_ALL=C sort | sed 's/^/    /')
