#!/usr/bin/env bash
# The browser's server under load, natively: two readersim floods at once into tagwatch serve,
# without --http and with --http and 200 clients on the event stream (reports lost in the
# sockets each way, the delay from a report to its event at the clients, serve's memory). Builds
# what it needs (preset native) and runs in a network namespace of its own where only loopback
# exists.
#
#   bash scripts/bench-http.sh [REPORTS [CLIENTS [ROUNDS]]]   reports per reader's flood
#                                                 (default 300000), stream clients (200),
#                                                 rounds per mode (3)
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

python3 tests/bench/http_bench.py "$native_dir/tools/tagwatch/tagwatch" \
    "$native_dir/tools/readersim/readersim" "$out" "${1:-300000}" "${2:-200}" "${3:-3}"
