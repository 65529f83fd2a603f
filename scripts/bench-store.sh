#!/usr/bin/env bash
# The site's history under load, natively: the queries on generated histories of 1 and 30 days
# (where --at and trail, and their ratio), the bytes per tag-day, then recording under two
# readersims' heavy traffic with and without --db (CPU per report and its ratio), and SIGKILL
# of serve during a flood, 20 times in a row with restarts. Builds what it needs (preset
# native) and runs in a network namespace of its own where only loopback exists.
#
#   bash scripts/bench-store.sh [SECONDS [TAGS]]   traffic seconds per mode (default 60), tags
#                                                  of the generated histories (default 3000)
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
out=build/bench
native_dir=build/native

if [ "${TAGMON_NETNS:-}" != "$script_path" ]; then
    install_deps >/dev/null || exit 1
    mkdir -p "$out"
    say "building store_bench tagwatch readersim (native preset)" >&2
    build_preset native "$native_dir" store_bench tagwatch readersim || exit 1
    enter_private_network "$@" || fail "no network namespace of its own ($netns_problem)"
fi

mkdir -p "$out/store"
"$native_dir/tests/bench/store_bench" "$out/store" "${2:-3000}" | sed 's/^/  /'
echo
python3 tests/bench/store_flood_bench.py "$native_dir/tools/tagwatch/tagwatch" \
    "$native_dir/tools/readersim/readersim" "$out/store" "${1:-60}"
echo
echo "SIGKILL of serve during a flood, 20 times with restarts:"
python3 tests/tools/tagwatch/history_cli_test.py "$native_dir/tools/tagwatch/tagwatch" \
    "$native_dir/tools/readersim/readersim" 127.0.84 "$out/store" --only kill --kill-rounds 20 \
    | sed 's/^/  /'
