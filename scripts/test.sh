#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the four presets and runs their tests
# natively, under AddressSanitizer/UBSan and ThreadSanitizer, and under Wine (with a virtual
# display for the window tests), plus a short libFuzzer pass. Ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

[ -n "${TAGMON_NETNS:-}" ] || bash scripts/install-deps.sh || exit 1

# Run in a network namespace of our own where only loopback exists: nothing can leak to a real
# network, and no other process on this machine can hold the reader's port 4099 (under Wine a
# bind to one loopback address takes the port on all of them).
if [ -z "${TAGMON_NETNS:-}" ] && unshare -n true 2>/dev/null; then
    exec unshare -n env TAGMON_NETNS=1 bash -c 'ip link set lo up && exec bash "$0"' "$0"
fi
source scripts/xvfb.sh
trap stop_own_xvfb EXIT

# A prefix of the test run's own: Wine's sockets are made by its wineserver, which must be
# started inside this run's network namespace, not shared with a demo running outside it.
export WINEPREFIX="$root/build/wineprefix-tests"
jobs=$(nproc)
passed=0
failed=0
problems=()

run_preset() {
    local preset=$1
    echo "=== $preset: configure and build"
    if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
        cat "build/$preset.configure.log"
        problems+=("$preset: configure failed")
        failed=$((failed + 1))
        return
    fi
    if ! cmake --build "build/$preset" -j "$jobs" >"build/$preset.build.log" 2>&1; then
        grep -E 'error|FAILED' "build/$preset.build.log" | head -40
        problems+=("$preset: build failed")
        failed=$((failed + 1))
        return
    fi
    echo "=== $preset: test"
    local log="build/$preset.test.log"
    (cd "build/$preset" && ctest -j "$jobs" --output-on-failure --timeout 600) >"$log" 2>&1
    local status=$?
    grep -E '^[0-9]+% tests passed|Failed|\*\*\*|Not Run|Timeout' "$log" | head -40
    local total bad
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
    bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
    if [ -z "$total" ]; then
        problems+=("$preset: ctest ran nothing")
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || { problems+=("$preset: ctest exit $status"); failed=$((failed + 1)); }
}

# A short libFuzzer run (the fuzz preset instruments the code under test, not only the
# harness); longer runs by hand: build/fuzz/tests/fuzz/frame_fuzz -max_total_time=600
run_fuzz() {
    echo "=== fuzz: build and a ${fuzz_seconds} s run"
    if ! { cmake --preset fuzz && cmake --build build/fuzz --target frame_fuzz -j "$jobs"; } \
        >build/fuzz.build.log 2>&1; then
        grep -E 'error|FAILED' build/fuzz.build.log | head -20
        problems+=("fuzz: build failed")
        failed=$((failed + 1))
        return
    fi
    mkdir -p build/fuzz/corpus
    if build/fuzz/tests/fuzz/frame_fuzz -max_total_time="$fuzz_seconds" build/fuzz/corpus \
        >build/fuzz.run.log 2>&1; then
        grep -E '^#[0-9]+[[:space:]]+DONE' build/fuzz.run.log
        passed=$((passed + 1))
    else
        grep -E 'ERROR|SUMMARY' build/fuzz.run.log | head -5
        problems+=("fuzz: frame_fuzz failed, see build/fuzz.run.log")
        failed=$((failed + 1))
    fi
}
fuzz_seconds=${TAGMON_FUZZ_SECONDS:-30}

mkdir -p build
for preset in native native-asan native-tsan; do run_preset "$preset"; done
run_fuzz
ensure_display || problems+=("no display for the window tests")
run_preset win32

for p in "${problems[@]}"; do echo "problem: $p"; done
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
