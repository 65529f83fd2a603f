#!/usr/bin/env bash
# Places under load, natively: the place rules fed a two-reader flood directly (nanoseconds per
# report and the heap allocations while the reports go in, which must be none), then two
# readersim floods at once through one tagwatch with --events places and with --events
# sightings (reports delivered per second, CPU per report and its ratio). Builds what it needs
# (preset native) and runs in a network namespace of its own where only loopback exists.
#
#   bash scripts/bench-places.sh [REPORTS [ROUNDS]]   reports per reader's flood (default
#                                                     300000), rounds per mode (default 5)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
out=build/bench
native_dir=build/native

if [ -z "${TAGMON_NETNS:-}" ]; then
    bash scripts/install-deps.sh >/dev/null || exit 1
    mkdir -p "$out"
    echo "bench: building places_bench tagwatch readersim (native preset)" >&2
    if ! { cmake --preset native && cmake --build "$native_dir" --target places_bench tagwatch \
        readersim; } >"$out/build-places.log" 2>&1; then
        grep -E 'error|FAILED' "$out/build-places.log" | head -20
        echo "bench: build failed, see $out/build-places.log" >&2
        exit 1
    fi
    exec unshare -n env TAGMON_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

echo "The place rules, fed directly (2000 tags walking past 16 places of two readers):"
"$native_dir/tests/bench/places_bench" | sed 's/^/  /'
echo
python3 tests/bench/places_flood_bench.py "$native_dir/tools/tagwatch/tagwatch" \
    "$native_dir/tools/readersim/readersim" "$out" "${1:-300000}" "${2:-5}"
