#!/usr/bin/env bash
# The monitor's receive side under load, natively and under Wine, as one table: readersim's
# flood into a bare receive loop and into the real path (open, receive thread, check, decode,
# upsert) of tagmon and tagmon-lite, back-to-back bursts of 3000 reports into the lite table,
# the upsert cost by table size and the time to fill the lite table. Builds what it needs
# (presets native and win32) and runs in a network namespace of its own where only loopback
# exists, with a Wine prefix and server of its own.
#
#   bash scripts/bench.sh [ROUNDS [BURSTS]]   floods per figure (median shown, default 5) and
#                                             bursts per environment (default 10)
#
# The sender is always the native readersim: the reader is a device outside the monitor, so
# both environments face the same flood. Under Wine the CPU figures add the wineserver's time,
# which Wine spends on the monitor's behalf.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$root" || exit 1

rounds=${1:-5}
bursts=${2:-10}
flood=300000
flood_tags=100
native_dir=build/native
win32_dir=build/win32
out=build/bench
readersim=$native_dir/tools/readersim/readersim

if [ "${TAGMON_NETNS:-}" != "$script_path" ]; then
    install_deps >/dev/null || exit 1
    for preset in native win32; do
        targets=(load_bench load_bench_lite)
        [ "$preset" = native ] && targets+=(readersim)
        say "building ${targets[*]} ($preset preset)" >&2
        build_preset "$preset" "build/$preset" "${targets[@]}" || exit 1
    done
    enter_private_network "$@" || fail "no network namespace of its own ($netns_problem)"
fi

export WINEPREFIX=$root/build/wineprefix-bench
source scripts/wine-env.sh

cleanup() {
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
    # The persistent server of this run's prefix (started below); it serves no one else.
    [ -n "${wineserver_started:-}" ] && wineserver -k 2>/dev/null
}
trap cleanup EXIT

value() { sed -n "s/.*\\b$2=\\([^ ]*\\).*/\\1/p" <<<"$1"; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]}'; }
range() { sort -g | awk 'NR==1{lo=$1} {hi=$1} END {if (NR) print (lo==hi ? lo : lo "-" hi)}'; }

# load_bench of one environment and variant. Wine's console writes CRLF: readers of its
# output drop the CR (not a filter here, which would hold back the port line of "bare").
bench() {
    local environment=$1 variant=$2
    shift 2
    if [ "$environment" = native ]; then
        timeout 120 "$native_dir/tests/bench/load_bench$variant" "$@"
    else
        timeout 120 wine "$win32_dir/tests/bench/load_bench$variant.exe" "$@"
    fi
}

# CPU ticks of this run's wineserver, 0 natively.
server_ticks() {
    if [ "$1" = native ] || [ -z "${wineserver_pid:-}" ]; then echo 0; return; fi
    awk '{print $14 + $15}' "/proc/$wineserver_pid/stat"
}

# Adds the wineserver's CPU during a run to the process's own per-datagram figure.
with_server_cpu() {
    local line=$1 ticks=$2
    local delivered cpu
    delivered=$(value "$line" delivered)
    cpu=$(value "$line" cpu_ns)
    if [ "${delivered:-0}" -gt 0 ] && [ "$ticks" -gt 0 ]; then
        cpu=$(awk -v c="$cpu" -v t="$ticks" -v d="$delivered" -v hz="$(getconf CLK_TCK)" \
            'BEGIN {printf "%.1f", c + t * 1e9 / hz / d}')
    fi
    echo "$line total_cpu_ns=$cpu"
}

wait_for_line() {  # file pattern seconds
    local tries=$(($3 * 20))
    while [ "$tries" -gt 0 ]; do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
        tries=$((tries - 1))
    done
    return 1
}

# One flood into the bare receive loop; prints the bench line and the sender's rate.
bare_round() {
    local environment=$1 file="$out/bare.out"
    : >"$file"
    local ticks_before
    ticks_before=$(server_ticks "$environment")
    bench "$environment" "" bare >"$file" &
    local pid=$!
    if ! wait_for_line "$file" '^port=' 60; then
        wait "$pid"
        echo "failed=1"
        return
    fi
    local port
    port=$(tr -d '\r' <"$file" | sed -n 's/^port=//p')
    local sent
    sent=$("$readersim" --flood "$flood" --flood-tags "$flood_tags" --flood-to "127.0.0.1:$port" |
        sed -n 's/.* \([0-9]*\) datagrams\/s.*/\1/p')
    wait "$pid"
    local ticks=$(($(server_ticks "$environment") - ticks_before))
    echo "$(with_server_cpu "$(tail -1 "$file" | tr -d '\r')" "$ticks") sent_per_second=$sent"
}

# One flood (or burst) of `count` reports over `tags` tags into the real path.
monitor_round() {
    local environment=$1 variant=$2 count=$3 tags=$4 log="$out/readersim.log"
    "$readersim" --flood "$count" --flood-tags "$tags" --ids 1-1000000 --stations 0-33 >"$log" 2>&1 &
    local sim=$!
    started_pids+=("$sim")
    wait_for_line "$log" 'waiting for a login' 10
    local ticks_before line
    ticks_before=$(server_ticks "$environment")
    line=$(bench "$environment" "$variant" monitor 127.0.0.1 | tr -d '\r' | tail -1)
    local ticks=$(($(server_ticks "$environment") - ticks_before))
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    echo "$(with_server_cpu "$line" "$ticks") sent_per_second=$(sed -n 's/.* \([0-9]*\) datagrams\/s.*/\1/p' "$log")"
}

declare -A figure

# "delivered/s, CPU ns per datagram, ratio of that CPU to the bare loop's" over runs' lines.
path_figure() {
    local bare_cpu=$1
    shift
    local rate cpu
    rate=$(for l in "$@"; do value "$l" per_second; done | median)
    cpu=$(for l in "$@"; do value "$l" total_cpu_ns; done | median)
    echo "$rate/s, $cpu ns, $(awk -v a="$cpu" -v b="$bare_cpu" 'BEGIN {if (b > 0) printf "%.2f", a / b}')x"
}

measure() {
    local environment=$1
    echo "bench: $environment" >&2
    local table_full table_lite
    table_full=$(bench "$environment" "" table | tr -d '\r')
    table_lite=$(bench "$environment" _lite table | tr -d '\r')
    figure[$environment, upsert]="$(value "$table_lite" known_ns_full) / $(value "$table_lite" known_ns_10) ns = $(value "$table_lite" known_ratio)x"
    figure[$environment, upsert_last]="$(value "$table_lite" last_ns_full) / $(value "$table_lite" last_ns_10) ns = $(value "$table_lite" last_ratio)x"
    figure[$environment, upsert_full]="$(value "$table_full" known_ns_full) / $(value "$table_full" known_ns_10) ns = $(value "$table_full" known_ratio)x"
    figure[$environment, insert]="$(value "$table_lite" insert_full_ms) ms"

    # One untimed flood first: Wine starts its services with the first programs of a new
    # server, and they would weigh on whichever loop came first. Then the three loops take
    # turns, so a disturbance on this shared machine hits them alike.
    bare_round "$environment" >/dev/null
    local bare=() full=() lite=() k
    for ((k = 0; k < rounds; k++)); do
        bare+=("$(bare_round "$environment")")
        full+=("$(monitor_round "$environment" "" "$flood" "$flood_tags")")
        lite+=("$(monitor_round "$environment" _lite "$flood" "$flood_tags")")
    done
    local bare_cpu
    bare_cpu=$(for l in "${bare[@]}"; do value "$l" total_cpu_ns; done | median)
    figure[$environment, buffer]="$(value "${bare[0]}" default_buffer) -> $(value "${bare[0]}" granted_buffer)"
    figure[$environment, bare]="$(for l in "${bare[@]}"; do value "$l" per_second; done | median)/s, $bare_cpu ns"
    figure[$environment, sent]=$(for l in "${bare[@]}"; do value "$l" sent_per_second; done | median)
    figure[$environment, tagmon]=$(path_figure "$bare_cpu" "${full[@]}")
    figure[$environment, tagmon-lite]=$(path_figure "$bare_cpu" "${lite[@]}")
    figure[$environment, allocations]=$(for l in "${bare[@]}" "${full[@]}" "${lite[@]}"; do value "$l" allocations; done | range)

    local bursts_landed=()
    for ((k = 0; k < bursts; k++)); do
        bursts_landed+=("$(value "$(monitor_round "$environment" _lite 3000 3000)" landed)")
    done
    figure[$environment, burst]="$(printf '%s\n' "${bursts_landed[@]}" | range) of 3000"
}

mkdir -p "$out"
measure native
wine_prefix_ready
# One server for all runs, started in this namespace (Wine's sockets live in its server's
# namespace), so its CPU can be read between them; a server left over by an earlier run
# would still be in that run's namespace.
wineserver -k 2>/dev/null
wineserver_started=1
wineserver -p
for pid in /proc/[0-9]*; do
    case $(cat "$pid/comm" 2>/dev/null) in wineserver*) ;; *) continue ;; esac
    tr '\0' '\n' 2>/dev/null <"$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" &&
        wineserver_pid=${pid#/proc/}
done
[ -n "${wineserver_pid:-}" ] || echo "bench: wineserver not found, its CPU is not counted" >&2
measure wine

row() { printf '| %-58s | %-30s | %-30s |\n' "$1" "${figure[native, $2]}" "${figure[wine, $2]}"; }
echo
echo "Flood: $flood reports over $flood_tags tags from the native readersim, $rounds rounds (medians);"
echo "CPU is the receiving process's per datagram delivered (under Wine with its wineserver)."
echo
printf '| %-58s | %-30s | %-30s |\n' "What" "native" "Wine"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..60})" "$(printf -- '-%.0s' {1..32})" "$(printf -- '-%.0s' {1..32})"
row "socket receive buffer, bytes: default -> after the request" buffer
row "flood sent by readersim, datagrams/s" sent
row "bare receive loop: delivered/s, CPU per datagram" bare
row "tagmon real path: delivered/s, CPU per datagram, ratio" tagmon
row "tagmon-lite real path: delivered/s, CPU per datagram, ratio" tagmon-lite
row "burst of 3000 reports into the lite table: landed ($bursts runs)" burst
row "upsert of a known tag, lite: 3000 records / 10 (scattered)" upsert
row "upsert of a known tag, lite: last of 3000 / last of 10" upsert_last
row "upsert of a known tag, full: 1000 records / 10 (scattered)" upsert_full
row "3000 new tags in random order into the lite table" insert
row "heap allocations while the floods arrive" allocations
