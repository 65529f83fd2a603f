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
source "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
out=build/bench
native_dir=build/native

if [ "${TAGMON_NETNS:-}" != "$script_path" ]; then
    install_deps >/dev/null || exit 1
    mkdir -p "$out"
    say "building places_bench tagwatch readersim (native preset)" >&2
    build_preset native "$native_dir" places_bench tagwatch readersim || exit 1
    enter_private_network "$@" || fail "no network namespace of its own ($netns_problem)"
fi

echo "The place rules, fed directly (2000 tags walking past 16 places of two readers):"
"$native_dir/tests/bench/places_bench" | sed 's/^/  /'
echo
python3 tests/bench/places_flood_bench.py "$native_dir/tools/tagwatch/tagwatch" \
    "$native_dir/tools/readersim/readersim" "$out" "${1:-300000}" "${2:-5}"
