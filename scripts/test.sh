#!/usr/bin/env bash
# Runs every check: installs what is missing, holds the C++ sources to .clang-format, builds the
# presets native, native-asan, native-tsan and win32 with warnings as errors and runs their
# tests natively, under AddressSanitizer/UBSan and ThreadSanitizer and under Wine (with a
# virtual display for the window tests), makes the release bundle and smoke-tests it, then
# fuzzes every decoder for a short while (preset fuzz). Ends with each step's time and one
# summary line.
#
# Steps that share no build folder, port or display run side by side in lanes beside the
# builds: while one preset builds (at a lower priority, so the timed tests keep the processor
# they need), the native lane runs the native presets' tests as their builds finish, two
# Windows lanes the tests under Wine (the monitors' window tests in one, the rest in the
# other), and the bundle lane makes the release bundle and smoke-tests it. Each lane is this
# script again (`test.sh --lane NAME`) in a network namespace of its own (its own loopback, so
# its own port 4099), with a display of its own where it shows windows. Without network
# namespaces the steps run one after another.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root"

lane=""
[ "${1:-}" = --lane ] && lane=${2:-}
if [ -z "$lane" ] && [ "${TAGMON_NETNS:-}" != "$script_path" ]; then
    TAGMON_RUN_STARTED=$(date +%s)
    install_deps || exit 1
    TAGMON_INSTALLED=$(date +%s)
    export TAGMON_RUN_STARTED TAGMON_INSTALLED
fi
# The run's own network namespace, where only loopback exists: nothing can leak to a real
# network and no other process on this machine can hold the reader's port 4099.
if [ -z "$lane" ] && ! enter_private_network "$@"; then
    cat >&2 <<WARN
!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!
!!! WARNING: this run cannot make a network namespace of its own
!!!   $netns_problem
!!! The tests run in this machine's network instead, one step after another. They still talk
!!! to loopback addresses only, but can collide with anything else on the reader's port 4099
!!! (other test runs, a demo), and such failures are not faults of the code. Run as root (or
!!! where user namespaces are allowed) for a run of its own.
!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!
WARN
fi
run_started=${TAGMON_RUN_STARTED:-$(date +%s)}
installed=${TAGMON_INSTALLED:-$run_started}

out=build
steps=build/steps
jobs=$(nproc)
# Every Windows step makes a private display of its own.
unset DISPLAY

# What a step found: `record STEP PASSED FAILED SKIPPED [PROBLEM...]`.
record() {
    local step=$1
    echo "$2 $3 $4" >"$steps/$step.counts"
    shift 4
    local problem
    for problem in "$@"; do echo "$problem" >>"$steps/$step.problems"; done
}

# Runs `STEP COMMAND...` and keeps its start and length; a step that recorded nothing counts
# as one failure.
step() {
    local step=$1
    shift
    local began
    began=$(date +%s)
    echo "=== $step"
    "$@"
    local ended
    ended=$(date +%s)
    [ -f "$steps/$step.counts" ] || record "$step" 0 1 0 "$step: ended without a result"
    echo "$((began - run_started)) $((ended - began))" >"$steps/$step.time"
    echo "=== $step: $(result_text "$step") ($(minutes $((ended - began))))"
    touch "$steps/$step.done"
}

# Waits until STEP has ended; true if it found no failure. A lane gives up when the run it
# belongs to has gone.
await() {
    while [ ! -f "$steps/$1.done" ]; do
        kill -0 "$TAGMON_RUN_PID" 2>/dev/null || return 1
        sleep 1
    done
    read -r _ failed _ <"$steps/$1.counts"
    [ "$failed" -eq 0 ]
}

# A build's or the format check's result is ok or failed; a test step's its counts.
result_text() {
    local passed failed skipped
    read -r passed failed skipped <"$steps/$1.counts"
    case "$1" in
        *build | format) [ "$failed" -eq 0 ] && echo ok || echo failed ;;
        *) echo "$passed passed, $failed failed, $skipped skipped" ;;
    esac
}

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# Every tracked C++ file must be as the machine's clang-format leaves it.
check_format() {
    echo "format: $(clang-format --version)"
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
        echo "format: ${#files[@]} files as clang-format leaves them"
        record format 0 0 0
        return
    fi
    echo "format: these ${#drift[@]} files are not formatted as .clang-format says:"
    printf '    %s\n' "${drift[@]}"
    echo "format: fix them with: clang-format -i ${drift[*]}"
    record format 0 1 0 "format: ${#drift[@]} files need clang-format"
}

# Configures and builds a preset (only `target` if one is given), at a lower priority than the
# tests that run meanwhile.
build() {
    local preset=$1 target=${2:-}
    if (renice -n 10 "$BASHPID" >/dev/null && build_preset "$preset" "build/$preset" $target); then
        record "$preset build" 0 0 0
    else
        record "$preset build" 0 1 0 "$preset: build failed (see build/build-$preset.log)"
    fi
}

# Runs a preset's tests (those that CTEST_ARGs select) as STEP and counts them from ctest's JUnit
# report: `run_tests STEP PRESET [CTEST_ARG...]`.
run_tests() {
    local step=$1 preset=$2
    shift 2
    local log="build/${step// /.}.log" junit="$root/build/${step// /.}.junit.xml"
    rm -f "$junit"
    (cd "build/$preset" && ctest -j "$jobs" --output-on-failure --timeout 600 \
        --output-junit "$junit" "$@") >"$log" 2>&1
    local status=$?
    if [ ! -s "$junit" ]; then
        tail -20 "$log"
        record "$step" 0 1 0 "$step: ctest wrote no results (exit $status; see $log)"
        return
    fi
    local counts run bad skip
    counts=$(python3 scripts/ctest_results.py "$junit")
    read -r run bad skip <<<"$(head -1 <<<"$counts")"
    if [ "$bad" -gt 0 ]; then
        tail -n +2 <<<"$counts" | sed "s/^/$step: failed: /"
        record "$step" "$run" "$bad" "$skip" "$step: $bad tests failed (see $log)"
    elif [ "$run" -eq 0 ]; then
        record "$step" 0 1 "$skip" "$step: no test ran"
    elif [ "$status" -ne 0 ]; then
        record "$step" "$run" 1 "$skip" "$step: ctest exit $status with no failed test (see $log)"
    else
        record "$step" "$run" 0 "$skip"
    fi
}

# The release bundle from the win32 build, then its smoke test from a fresh Wine prefix.
run_bundle() {
    if { bash scripts/dist.sh && bash tests/bundle/smoke_test.sh; } >build/bundle.log 2>&1; then
        grep '^smoke: ok' build/bundle.log
        record bundle 1 0 0
    else
        tail -20 build/bundle.log
        record bundle 0 1 0 "bundle: see build/bundle.log"
    fi
}

# Tests under Wine as STEP, on a private display and in the Wine prefix PREFIX, whose server
# starts in this lane's namespace (Wine's sockets are made there): `windows_tests STEP PREFIX
# CTEST_ARG...`.
windows_tests() {
    local step=$1 prefix=$2
    shift 2
    trap 'stop_wine_server; stop_own_xvfb' EXIT
    ensure_display || echo "no display for the window tests" >>"$steps/run.problems"
    await "win32 build" || return
    export WINEPREFIX=$prefix
    start_wine_server
    step "$step" run_tests "$step" win32 "$@"
    stop_wine_server
}
# The monitors' window tests take the reader's port and the display one after another; the
# other Windows tests have a namespace, a prefix and a display of their own beside them.
window_tests=(-R '^ui_tests')
other_windows_tests=(-E '^ui_tests')

# The screenshots and the smoke test make displays of their own (the smoke test's windows would
# take the focus from the window tests). dist.sh also builds the Linux readersim: not while the
# native build runs.
make_bundle() {
    await "win32 build" && { await "native build" || true; } && step bundle run_bundle
}

# ThreadSanitizer's tests take longest, so its build comes before AddressSanitizer's.
native_tests() {
    local preset
    for preset in native native-tsan native-asan; do
        await "$preset build" && step "$preset test" run_tests "$preset test" "$preset"
    done
    await "fuzz build" && step "fuzz test" run_tests "fuzz test" fuzz
}

builds() {
    step "win32 build" build win32
    local preset
    for preset in native native-tsan native-asan; do step "$preset build" build "$preset"; done
    step "fuzz build" build fuzz fuzz_targets
}

case "$lane" in
    native)
        native_tests
        exit
        ;;
    windows)
        windows_tests "win32 test" "$root/build/wineprefix-tests" "${other_windows_tests[@]}"
        exit
        ;;
    window-tests)
        windows_tests "win32 window test" "$root/build/wineprefix-window-tests" "${window_tests[@]}"
        exit
        ;;
    bundle)
        make_bundle
        exit
        ;;
esac

rm -rf "$steps"
mkdir -p "$steps"
export TAGMON_RUN_PID=$$
step format check_format
if [ -z "$netns_problem" ]; then
    lanes=()
    for name in native windows window-tests bundle; do
        in_own_network bash "$script_path" --lane "$name" &
        lanes+=($!)
    done
    builds
    wait "${lanes[@]}"
else
    builds
    native_tests
    (windows_tests "win32 test" "$root/build/wineprefix-tests" "${other_windows_tests[@]}")
    (windows_tests "win32 window test" "$root/build/wineprefix-window-tests" "${window_tests[@]}")
    make_bundle
fi

# The summary: each step's start and length (side by side, they overlap), its counts, the
# problems, and the total.
order=(format "win32 build" "native build" "native test" "native-tsan build" "native-tsan test"
    "native-asan build" "native-asan test" "win32 test" "win32 window test" bundle "fuzz build"
    "fuzz test")
# A step whose build succeeded must have a result: a lane that died says nothing otherwise.
built() { [ -f "$steps/$1.counts" ] && read -r _ f _ <"$steps/$1.counts" && [ "$f" -eq 0 ]; }
for name in "${order[@]}"; do
    case "$name" in
        win32*test | bundle) built "win32 build" || continue ;;
        *" test") built "${name% test} build" || continue ;;
    esac
    [ -f "$steps/$name.counts" ] || record "$name" 0 1 0 "$name: did not run"
done
passed=0
failed=0
skipped=0
problems=()
[ -z "$netns_problem" ] || problems+=("no network namespace of its own ($netns_problem)")
echo
echo "=== steps: start (from the beginning of the run), time, result"
printf '%-18s %6s %6s\n' install 0:00 "$(minutes $((installed - run_started)))"
for name in "${order[@]}"; do
    [ -f "$steps/$name.counts" ] || continue
    began=-
    took=-
    if [ -f "$steps/$name.time" ]; then
        read -r began took <"$steps/$name.time"
        began=$(minutes "$began")
        took=$(minutes "$took")
    fi
    read -r p f s <"$steps/$name.counts"
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
    printf '%-18s %6s %6s   %s\n' "$name" "$began" "$took" "$(result_text "$name")"
done
for name in run "${order[@]}"; do
    [ -f "$steps/$name.problems" ] && mapfile -t -O "${#problems[@]}" problems <"$steps/$name.problems"
done
echo "whole run: $(minutes $(($(date +%s) - run_started)))"
for p in "${problems[@]}"; do echo "problem: $p"; done
echo "total: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
