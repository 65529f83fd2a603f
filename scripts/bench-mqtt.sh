#!/usr/bin/env bash
# serve under load with and without --mqtt, natively: two readersim floods at once through one
# tagwatch serve, the reports delivered per second and serve's CPU per report in both modes and
# their ratios, the place events reaching a subscriber of the broker per second, and the most
# the outbox held. Starts its own Mosquitto on 127.0.0.1; builds what it needs (preset native)
# and runs in a network namespace of its own where only loopback exists.
#
#   bash scripts/bench-mqtt.sh [REPORTS [ROUNDS]]   reports per reader's flood (default 300000),
#                                                   rounds per mode (default 5)
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root" || exit 1
out=build/bench
native_dir=build/native

if [ "${TAGMON_NETNS:-}" != "$script_path" ]; then
    install_deps >/dev/null || exit 1
    mkdir -p "$out"
    say "building tagwatch readersim (native preset)" >&2
    build_preset native "$native_dir" tagwatch readersim || exit 1
    enter_private_network "$@" || fail "no network namespace of its own ($netns_problem)"
fi

python3 tests/bench/mqtt_flood_bench.py "$native_dir/tools/tagwatch/tagwatch" \
    "$native_dir/tools/readersim/readersim" "$out" "${1:-300000}" "${2:-5}"
