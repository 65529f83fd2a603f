#!/usr/bin/env bash
# Runs every check: installs what is missing, holds the C++ sources to .clang-format, builds the
# four presets with warnings as errors and runs their tests natively, under AddressSanitizer/
# UBSan and ThreadSanitizer, and under Wine (with a virtual display for the window tests), then
# fuzzes every decoder for a short while (preset fuzz). Ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

[ -n "${TAGMON_NETNS:-}" ] || bash scripts/install-deps.sh || exit 1

# Run in a network namespace of our own where only loopback exists: nothing can leak to a real
# network, and no other process on this machine can hold the reader's port 4099 (under Wine a
# bind to one loopback address takes the port on all of them).
netns_problem=""
if [ -z "${TAGMON_NETNS:-}" ]; then
    if unshare_error=$(unshare -n true 2>&1); then
        exec unshare -n env TAGMON_NETNS=1 bash -c '
            if ! ip link set lo up; then
                echo "!!! cannot bring up loopback in the test network namespace: no test can run" >&2
                exit 1
            fi
            exec bash "$0"' "$0"
    fi
    netns_problem="no network namespace of its own (unshare -n: ${unshare_error:-refused})"
    cat >&2 <<WARN
!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!
!!! WARNING: this run cannot make a network namespace of its own
!!!   unshare -n: ${unshare_error:-refused}
!!! The tests run in this machine's network instead. They still talk to loopback addresses
!!! only, but can collide with anything else on the reader's port 4099 (other test runs,
!!! a demo), and such failures are not faults of the code. Run as root (or where user
!!! namespaces are allowed) for a run of its own.
!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!
WARN
fi
source scripts/xvfb.sh
trap stop_own_xvfb EXIT

# A prefix of the test run's own: Wine's sockets are made by its wineserver, which must be
# started inside this run's network namespace, not shared with a demo running outside it.
export WINEPREFIX="$root/build/wineprefix-tests"
jobs=$(nproc)
passed=0
failed=0
skipped=0
problems=()
[ -z "$netns_problem" ] || problems+=("$netns_problem")

# Every tracked C++ file must be as the machine's clang-format leaves it.
check_format() {
    echo "=== format: $(clang-format --version)"
    local files=() drift=() file
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        while IFS= read -r -d '' file; do files+=("$file"); done \
            < <(git ls-files -z -- '*.cpp' '*.h')
    else
        while IFS= read -r -d '' file; do files+=("$file"); done \
            < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
    fi
    for file in "${files[@]}"; do
        clang-format --style=file "$file" | cmp -s - "$file" || drift+=("$file")
    done
    if [ ${#drift[@]} -eq 0 ]; then
        echo "${#files[@]} files as clang-format leaves them"
        return
    fi
    echo "These ${#drift[@]} files are not formatted as .clang-format says:"
    printf '    %s\n' "${drift[@]}"
    echo "Fix them with: clang-format -i ${drift[*]}"
    problems+=("format: ${#drift[@]} files need clang-format")
    failed=$((failed + 1))
}

# Configures and builds a preset (only `target` if one is given), then runs its tests and
# counts them from ctest's JUnit report.
run_preset() {
    local preset=$1 target=${2:-}
    echo "=== $preset: configure and build${target:+ ($target)}"
    if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
        cat "build/$preset.configure.log"
        problems+=("$preset: configure failed")
        failed=$((failed + 1))
        return
    fi
    if ! cmake --build "build/$preset" -j "$jobs" ${target:+--target "$target"} \
        >"build/$preset.build.log" 2>&1; then
        grep -E -A3 'error|FAILED' "build/$preset.build.log" | head -60
        problems+=("$preset: build failed (warnings are errors; see build/$preset.build.log)")
        failed=$((failed + 1))
        return
    fi
    echo "=== $preset: test"
    local log="build/$preset.test.log" junit="$root/build/$preset.junit.xml"
    rm -f "$junit"
    (cd "build/$preset" && ctest -j "$jobs" --output-on-failure --timeout 600 \
        --output-junit "$junit") >"$log" 2>&1
    local status=$?
    if [ ! -s "$junit" ]; then
        tail -20 "$log"
        problems+=("$preset: ctest wrote no results (exit $status; see $log)")
        failed=$((failed + 1))
        return
    fi
    local counts run bad skip
    counts=$(python3 scripts/ctest_results.py "$junit")
    read -r run bad skip <<<"$(head -1 <<<"$counts")"
    echo "$run passed, $bad failed, $skip skipped"
    if [ "$bad" -gt 0 ]; then
        tail -n +2 <<<"$counts" | sed 's/^/    failed: /'
        problems+=("$preset: $bad tests failed (see $log)")
    elif [ "$run" -eq 0 ]; then
        problems+=("$preset: no test ran")
        failed=$((failed + 1))
    elif [ "$status" -ne 0 ]; then
        problems+=("$preset: ctest exit $status with no failed test (see $log)")
        failed=$((failed + 1))
    fi
    passed=$((passed + run))
    failed=$((failed + bad))
    skipped=$((skipped + skip))
}

mkdir -p build
check_format
for preset in native native-asan native-tsan; do run_preset "$preset"; done
ensure_display || problems+=("no display for the window tests")
run_preset win32
# The release bundle from the win32 build, then its smoke test from a fresh Wine prefix.
echo "=== bundle: scripts/dist.sh and tests/bundle/smoke_test.sh (log build/bundle.log)"
if { bash scripts/dist.sh && bash tests/bundle/smoke_test.sh; } >build/bundle.log 2>&1; then
    grep '^smoke: ok' build/bundle.log
    passed=$((passed + 1))
else
    tail -20 build/bundle.log
    problems+=("bundle: see build/bundle.log")
    failed=$((failed + 1))
fi
run_preset fuzz fuzz_targets

for p in "${problems[@]}"; do echo "problem: $p"; done
echo "total: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
