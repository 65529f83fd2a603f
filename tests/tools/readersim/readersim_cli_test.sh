#!/usr/bin/env bash
# readersim as a user meets it: --help, exit code 2 with a message for bad input and a busy
# port, a clean stop on SIGTERM, and the line that names the settings pseudo-terminal.
# Usage: readersim_cli_test.sh PATH_TO_READERSIM LOOPBACK_ADDRESS
set -u
sim=$1
address=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

timeout 10 "$sim" --help >"$work/help" 2>&1
[ $? -eq 0 ] || fail "--help did not exit 0"
grep -q -- "--serial-pty" "$work/help" || fail "--help does not document --serial-pty"

expect_usage_error() {
    local expected=$1
    shift
    timeout 10 "$sim" "$@" >"$work/out" 2>"$work/err"
    local code=$?
    [ $code -eq 2 ] || fail "$* exited $code, expected 2"
    grep -q -- "$expected" "$work/err" || fail "$* said: $(cat "$work/err")"
}
expect_usage_error "unknown option --frobnicate" --frobnicate
expect_usage_error "--port: bad value" --port 70000
expect_usage_error "--address: bad value" --address 127.0.0.300
expect_usage_error "--stations: bad value" --stations 0-40
expect_usage_error "cannot open /dev/no-such-tty" --address "$address" --serial /dev/no-such-tty

# A running simulator, stopped by SIGTERM.
"$sim" --address "$address" --serial-pty --tags 3 >"$work/run" 2>&1 &
pids+=($!)
running=$!
for _ in $(seq 50); do grep -q "^serial: /dev/pts/" "$work/run" && break; sleep 0.1; done
grep -q "^serial: /dev/pts/[0-9]*$" "$work/run" || fail "no serial line: $(cat "$work/run")"
grep -q "udp: listening on $address:4099" "$work/run" || fail "no listening line"

# The same address and port a second time: busy.
expect_usage_error "cannot listen on $address:4099" --address "$address"

kill -TERM "$running"
timeout 5 tail --pid="$running" -f /dev/null || fail "SIGTERM did not end readersim"
wait "$running"
code=$?
[ $code -eq 0 ] || fail "SIGTERM exit code $code"
grep -q "readersim: stopped" "$work/run" || fail "no clean stop line"

[ $failures -eq 0 ] && echo "readersim CLI: all checks passed"
exit $((failures > 0))
