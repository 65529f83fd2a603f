#!/usr/bin/env python3
"""tagwatch following two readers that flood it at once, run by hand (timings belong here, not
in tests): the same flood through `watch --events places` and `watch --events sightings`,
rounds taking turns, medians shown. For each: the reports delivered to tagwatch per second,
tagwatch's CPU (all its threads, user and system) per report delivered, the lines it wrote and
dropped, and the reports the sockets dropped; then the ratio of the CPU per report, places to
sightings.

Reports delivered are those sent less those the kernel dropped for a full receive buffer
(InErrors of /proc/net/snmp in the namespace, which only this run uses). Both floods use the same id range
with different seeds, so about half the tags are heard by both readers, each at its own
station, with RSSI drifting independently: places then has moves to decide, not only arrivals.

Usage (only loopback, in a network namespace of its own; scripts/bench-places.sh does that):
  places_flood_bench.py TAGWATCH READERSIM WORK [REPORTS [ROUNDS]]
REPORTS per reader (default 300000), ROUNDS per mode (default 5).
"""
import os
import re
import signal
import statistics
import subprocess
import sys
import time

READERS = [("north", "127.0.0.1", 1), ("south", "127.0.0.2", 2)]
FLOOD_TAGS = 500
TICKS = os.sysconf("SC_CLK_TCK")


def udp_counters():
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    return dict(zip(rows[0][1:], map(int, rows[1][1:])))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wait_for(path, pattern, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(path, "rb") as f:
            found = re.search(pattern, f.read())
        if found:
            return found
        time.sleep(0.02)
    return None


def one_round(tagwatch, readersim, work, events, reports):
    udp_before = udp_counters()
    sims = []
    for name, address, seed in READERS:
        log = f"{work}/flood-{name}.log"
        with open(log, "wb") as out:
            sims.append((log, subprocess.Popen(
                [readersim, "--address", address, "--flood", str(reports), "--flood-tags",
                 str(FLOOD_TAGS), "--seed", str(seed)], stdout=out, stderr=subprocess.STDOUT)))
        if not wait_for(log, rb"waiting for a login", 10):
            sys.exit(f"readersim on {address} did not start")
    words = ["watch", "--events", events, "--format", "csv"]
    for name, address, _ in READERS:
        words += ["--reader", f"{name}={address}"]
    with open(f"{work}/flood-{events}.csv", "wb") as out, \
            open(f"{work}/flood-{events}.err", "w+b") as err:
        watch = subprocess.Popen([tagwatch] + words, stdout=out, stderr=err)
        sent = 0
        seconds = 0.0
        for log, sim in sims:
            sim.wait(timeout=300)
            done = wait_for(log, rb"sent (\d+) datagrams .* in ([\d.]+) s", 5)
            sent += int(done[1])
            seconds = max(seconds, float(done[2]))
        # What is still in the sockets and the queue goes through before the CPU is read.
        time.sleep(0.5)
        cpu = cpu_seconds(watch.pid)
        udp_after = udp_counters()
        watch.send_signal(signal.SIGINT)
        watch.wait(timeout=30)
        err.seek(0)
        dropped_lines = [int(n) for n in re.findall(rb"(\d+) lines dropped", err.read())]
    with open(f"{work}/flood-{events}.csv", "rb") as f:
        lines = sum(1 for _ in f) - 1
    # A full receive buffer counts in InErrors and RcvbufErrors alike.
    socket_drops = udp_after["InErrors"] - udp_before["InErrors"]
    delivered = sent - socket_drops
    return {"rate": delivered / seconds, "cpu_ns": cpu * 1e9 / delivered, "lines": lines,
            "dropped_lines": max(dropped_lines, default=0), "socket_drops": socket_drops,
            "sent": sent}


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    tagwatch, readersim, work = sys.argv[1:4]
    reports = int(sys.argv[4]) if len(sys.argv) > 4 else 300000
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    results = {"places": [], "sightings": []}
    # One round unmeasured first, then the modes take turns so a disturbance on this shared
    # machine weighs on both alike.
    one_round(tagwatch, readersim, work, "places", reports)
    for _ in range(rounds):
        for events in results:
            results[events].append(one_round(tagwatch, readersim, work, events, reports))

    def median(events, key):
        return statistics.median(r[key] for r in results[events])

    print(f"Two readersim floods at once, {reports} reports each over {FLOOD_TAGS} tags, into "
          f"one tagwatch; {rounds} rounds, medians:")
    print(f"| {'--events':9} | {'delivered/s':>11} | {'CPU ns/report':>13} | {'lines':>7} | "
          f"{'lines dropped':>13} | {'socket drops':>12} |")
    print(f"|{'-' * 11}|{'-' * 13}|{'-' * 15}|{'-' * 9}|{'-' * 15}|{'-' * 14}|")
    for events in results:
        print(f"| {events:9} | {median(events, 'rate'):11,.0f} | {median(events, 'cpu_ns'):13,.0f} "
              f"| {median(events, 'lines'):7,.0f} | {median(events, 'dropped_lines'):13,.0f} "
              f"| {median(events, 'socket_drops'):12,.0f} |")
    ratio = median("places", "cpu_ns") / median("sightings", "cpu_ns")
    print(f"CPU per report, places / sightings: {ratio:.2f}")


if __name__ == "__main__":
    main()
