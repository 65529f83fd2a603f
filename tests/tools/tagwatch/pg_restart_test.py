#!/usr/bin/env python3
"""tagwatch serve recording into PostgreSQL while the server is stopped and started again: a
readersim plays a schedule in which tags arrive, move and leave before, during and after the
server's absence; serve runs with --db postgresql://... throughout. Afterwards every place
event the schedule implies is in the database, once, in order and with the time it happened
(the link went on meanwhile: no event late, no link lost), nothing was dropped, the recorder
said it could not write and then that it writes again, and the sightings and the login are
recorded too.

The test runs a PostgreSQL server of its own (scripts/pg-test-server.sh in WORK/pg), since it
stops it.

Usage: pg_restart_test.py [--down SECONDS] TAGWATCH READERSIM PG_SCRIPT ADDRESS_PREFIX WORK
ADDRESS_PREFIX is the test's block, "127.O.B"; host 1 is its readersim. --down is how long the
server stays away (default 5; the issue's long form is 10).
"""
import argparse
import datetime
import json
import os
import signal
import subprocess
import sys
import time

# The import below would leave compiled bytecode in the source tree.
sys.dont_write_bytecode = True
import places_cli_test as places  # noqa: E402
from places_cli_test import arrive, check, every, leave, move  # noqa: E402

STOP_AT = 3  # seconds into the schedule when the server goes away


def pg(*words, capture=True):
    """scripts/pg-test-server.sh with this test's own server folder."""
    result = subprocess.run(["bash", args.pg_script, words[0], f"{args.work}/pg", *words[1:]],
                            capture_output=capture, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"pg-test-server.sh {' '.join(words)}: {result.stderr}")
    return result.stdout


def recorded_rows():
    """The place events in the database as watch's JSON lines would give them."""
    fields = ("time_ms", "event", "tag_id", "reader", "station", "from_reader", "from_station",
              "rssi", "distance_cm", "low_battery")
    out = pg("psql", "tagwatch", "-AtF", "\t", "-c",
             f"SELECT {', '.join(fields)} FROM place_events ORDER BY time_ms, id")
    rows = []
    for line in out.splitlines():
        values = dict(zip(fields, line.split("\t")))

        def number(name):
            return int(values[name]) if values[name] != "" else None
        stamp = datetime.datetime.fromtimestamp(int(values["time_ms"]) / 1000,
                                                datetime.timezone.utc)
        rows.append({"time": stamp.isoformat(timespec="seconds"), "event": values["event"],
                     "tag_id": int(values["tag_id"]), "reader": values["reader"],
                     "station": number("station"), "from_reader": values["from_reader"] or None,
                     "from_station": number("from_station"), "rssi": number("rssi"),
                     "distance_cm": number("distance_cm"),
                     "low_battery": values["low_battery"] == "t"})
    return rows


def count(sql):
    return int(pg("psql", "tagwatch", "-Atc", sql).strip())


def query(url, *words):
    result = subprocess.run([args.tagwatch, "query", "--db", url, *words, "--format", "jsonl"],
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"query {' '.join(words)}: exit {result.returncode}, said "
                                  f"{result.stderr!r}")
    return [json.loads(line) for line in result.stdout.splitlines()]


def check_queries(url, rows):
    """tagwatch query answers from the database what is in it."""
    def place(row):
        return (row["event"], row["tag_id"], row["reader"], row["station"], row["from_reader"],
                row["from_station"])
    exported = query(url, "export", "--from", "-10m", "--to", "now")
    check([place(r) for r in exported] == [place(r) for r in rows],
          f"export gave {len(exported)} events, the database holds {len(rows)}")
    trail = query(url, "trail", "--id", "601")
    check([(r["event"], r["station"]) for r in trail] == [("arrive", 1), ("move", 2),
                                                           ("leave", 2)],
          f"trail of 601: {trail}")
    gone = query(url, "where", "--all")
    check(len(gone) == 23 and all(r["event"] == "leave" for r in gone),
          f"where --all after everyone left: {gone}")
    check(query(url, "where") == [], "where: tags present after everyone left")
    # A URL libpq cannot read is the command line's fault, a server not there the store's.
    for bad, code in ((url.replace(":///", "://localhost:port/"), 2),
                      (f"postgresql:///tagwatch?host={args.work}/no-server", 3)):
        result = subprocess.run([args.tagwatch, "query", "--db", bad, "where"],
                                capture_output=True, text=True, timeout=60)
        check(result.returncode == code and "PostgreSQL" in result.stderr,
              f"query --db {bad}: exit {result.returncode}, said {result.stderr!r}")


def test_restart(down):
    restart_at = STOP_AT + down
    # 601 moves from station 1 to 2 while the server is away; 602 arrives while it is away and
    # leaves after it is back; 603 leaves about when it comes back; a crowd of 20 is heard
    # throughout, for the sightings.
    reports = (every(601, 1, -50, 0, 5) + every(601, 2, -30, 5, 12)
               + every(602, 3, -45, STOP_AT + 2, STOP_AT + 4)
               + every(603, 4, -55, 0, 2)
               + [r for tag in range(700, 720) for r in every(tag, 5, -60, 0, 10)])
    expected = {
        601: [arrive(0, "north", 1, -50), move(6, "north", 2, "north", 1, -30),
              leave(12 + places.LEAVE_AFTER, "north", 2)],
        602: [arrive(STOP_AT + 2, "north", 3, -45),
              leave(STOP_AT + 4 + places.LEAVE_AFTER, "north", 3)],
        603: [arrive(0, "north", 4, -55), leave(2 + places.LEAVE_AFTER, "north", 4)],
    }
    for tag in range(700, 720):
        expected[tag] = [arrive(0, "north", 5, -60), leave(10 + places.LEAVE_AFTER, "north", 5)]
    last_due = max(e[0] for events in expected.values() for e in events)
    seconds = max(last_due, restart_at) + 4

    pg("fresh")
    pg("psql", "postgres", "-qc", "CREATE DATABASE tagwatch")
    with open(f"{args.work}/pg/host") as f:
        host = f.read().strip()
    url = f"postgresql:///tagwatch?host={host}&user=postgres"
    script = places.write_script("pg_restart", reports)
    with places.Readersim("pg_restart", 1, "--script", script):
        start = time.time()
        serve = subprocess.Popen([args.tagwatch, "serve", "--reader", f"north={places.address(1)}",
                                  "--db", url], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(max(0.0, start + STOP_AT - time.time()))
        pg("stop")
        stopped = time.time() - start
        time.sleep(max(0.0, start + restart_at - time.time()))
        pg("start")
        started = time.time() - start
        time.sleep(max(0.0, start + seconds - time.time()))
        serve.send_signal(signal.SIGTERM)
        try:
            out, err = serve.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            serve.kill()
            out, err = serve.communicate()
            check(False, "serve did not stop on SIGTERM")
    err = err.decode(errors="replace")
    print(f"server stopped at {stopped:.1f} s, started at {started:.1f} s; serve said:\n{err}",
          flush=True)
    check(serve.returncode == 0, f"serve: exit {serve.returncode}")
    check(out == b"", f"serve wrote {out[:200]!r}")
    # The server was away for as long as meant, around the events that fell into its absence.
    check(abs(stopped - STOP_AT) < 1.5 and abs(started - restart_at) < 3,
          f"the server was away from {stopped:.1f} s to {started:.1f} s")

    rows = recorded_rows()
    # Every event once, in order, each at the time it happened: the links never waited.
    places.compare(rows, expected, start, "restart", places.lateness())
    check("tagwatch: north: logged in" in err, f"the login untold: {err}")
    check("link lost" not in err, f"the link was lost while the store was away: {err}")
    check("tagwatch: store: cannot write" in err, f"the store's absence untold: {err}")
    check("tagwatch: store: writing again" in err, f"the store's return untold: {err}")
    check("dropped" not in err, f"something was dropped: {err}")
    check(count("SELECT count(*) FROM sightings WHERE tag_id BETWEEN 700 AND 719") >= 20,
          "the crowd's sightings were not recorded")
    check(count("SELECT count(*) FROM links WHERE reader = 'north' AND logged_in") == 1,
          "the login was not recorded once")
    check_queries(url, rows)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--down", type=float, default=5)
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("pg_script")
    parser.add_argument("prefix")
    parser.add_argument("work")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # The schedule's helpers read their settings from their own module.
    places.args = argparse.Namespace(runner=None, tagwatch=args.tagwatch,
                                     readersim=args.readersim, prefix=args.prefix,
                                     work=args.work)
    try:
        test_restart(args.down)
    finally:
        pg("clean")
    if places.failures:
        print(f"{len(places.failures)} checks failed", flush=True)
        return 1
    print("all checks passed", flush=True)
    return 0


args = None
if __name__ == "__main__":
    sys.exit(main())
