#!/usr/bin/env python3
"""Recording under load, run by hand (timings belong here, not in tests): two readersims send
SECONDS of steady heavy traffic (TAGS tags each, RATE reports a second each, a third of the tags
walking from station to station) into one `tagwatch serve`, once without the history and once
with `--db FILE`, the two taking turns for ROUNDS rounds. For each: the reports delivered per
second, serve's CPU (all threads, user and system) per report delivered, and with the history
the place events and sighting rows recorded, the drops the store reported and PRAGMA
integrity_check. Then the ratio of the CPU per report, with the store to without (the aim: at
most 1.5).

Reports delivered: the UDP datagrams the kernel delivered to sockets in this namespace (only
this run uses it; the few login and heartbeat frames are among them).

Usage (only loopback, in a network namespace of its own; scripts/bench-store.sh does that):
  store_flood_bench.py TAGWATCH READERSIM WORK [SECONDS [ROUNDS [RATE [TAGS]]]]
"""
import os
import re
import signal
import sqlite3
import statistics
import subprocess
import sys
import time

READERS = [("north", "127.0.0.1", "10001-19999", 1), ("south", "127.0.0.2", "20001-29999", 2)]
TICKS = os.sysconf("SC_CLK_TCK")


def udp_delivered():
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    counters = dict(zip(rows[0][1:], map(int, rows[1][1:])))
    return counters["InDatagrams"]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def one_round(tagwatch, readersim, work, with_db, seconds, rate, tags):
    db = f"{work}/flood-history.db"
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    sims = []
    for name, address, ids, seed in READERS:
        sims.append(subprocess.Popen(
            [readersim, "--address", address, "--tags", str(tags), "--ids", ids, "--rate",
             str(rate), "--walkers", str(tags // 3), "--walk-seconds", "3", "--silent", "0",
             "--seed", str(seed)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    words = ["serve"] + (["--db", db] if with_db else [])
    for name, address, _, _ in READERS:
        words += ["--reader", f"{name}={address}"]
    err_path = f"{work}/flood-serve-{'db' if with_db else 'bare'}.err"
    with open(err_path, "w+b") as err:
        serve = subprocess.Popen([tagwatch] + words, stdout=subprocess.DEVNULL, stderr=err)
        # Both links logged in and the first arrivals behind it before the measure starts.
        time.sleep(3)
        cpu_before, delivered_before, started = cpu_seconds(serve.pid), udp_delivered(), time.time()
        time.sleep(seconds)
        cpu = cpu_seconds(serve.pid) - cpu_before
        delivered = udp_delivered() - delivered_before
        elapsed = time.time() - started
        serve.send_signal(signal.SIGTERM)
        serve.wait(timeout=60)
        err.seek(0)
        said = err.read().decode(errors="replace")
    for sim in sims:
        sim.send_signal(signal.SIGINT)
        sim.wait(timeout=30)
    result = {"rate": delivered / elapsed, "cpu_ns": cpu * 1e9 / max(delivered, 1),
              "exit": serve.returncode, "places": 0, "sightings": 0, "dropped": 0,
              "integrity": "-"}
    if with_db:
        connection = sqlite3.connect(db)
        result["places"] = connection.execute("SELECT count(*) FROM place_events").fetchone()[0]
        result["sightings"] = connection.execute("SELECT count(*) FROM sightings").fetchone()[0]
        result["integrity"] = connection.execute("PRAGMA integrity_check").fetchone()[0]
        connection.close()
        drops = re.findall(r"(\d+) place events and link changes and (\d+) sightings dropped",
                           said)
        result["dropped"] = sum(map(int, drops[-1])) if drops else 0
    return result


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    tagwatch, readersim, work = sys.argv[1:4]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 60
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    rate = int(sys.argv[6]) if len(sys.argv) > 6 else 20000
    tags = int(sys.argv[7]) if len(sys.argv) > 7 else 3000
    results = {False: [], True: []}
    for _ in range(rounds):
        for with_db in results:
            results[with_db].append(
                one_round(tagwatch, readersim, work, with_db, seconds, rate, tags))

    def median(with_db, key):
        return statistics.median(r[key] for r in results[with_db])

    print(f"Two readersims, {tags} tags and {rate} reports a second each, {seconds:.0f} s into "
          f"one tagwatch serve; {rounds} round(s), medians:")
    print(f"| {'serve':10} | {'delivered/s':>11} | {'CPU ns/report':>13} | {'place events':>12} | "
          f"{'sighting rows':>13} | {'drops':>5} | integrity |")
    print(f"|{'-' * 12}|{'-' * 13}|{'-' * 15}|{'-' * 14}|{'-' * 15}|{'-' * 7}|{'-' * 11}|")
    for with_db in results:
        last = results[with_db][-1]
        print(f"| {'--db FILE' if with_db else 'no history':10} | {median(with_db, 'rate'):11,.0f} "
              f"| {median(with_db, 'cpu_ns'):13,.0f} | {median(with_db, 'places'):12,.0f} "
              f"| {median(with_db, 'sightings'):13,.0f} | {median(with_db, 'dropped'):5,.0f} "
              f"| {last['integrity']:9} |")
    ratio = median(True, "cpu_ns") / median(False, "cpu_ns")
    print(f"CPU per report, with the history / without: {ratio:.2f} (the aim: at most 1.5)")
    bad = [r for rs in results.values() for r in rs if r["exit"] != 0]
    if bad:
        print(f"serve ended {bad[0]['exit']} on SIGTERM")


if __name__ == "__main__":
    main()
