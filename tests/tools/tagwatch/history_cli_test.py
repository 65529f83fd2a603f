#!/usr/bin/env python3
"""The site's history end to end: `tagwatch serve --db` against two readersims playing report
schedules records the same place events that `tagwatch watch --events places` prints of the same
schedules (played side by side on other addresses), and `tagwatch query` answers from the file:
where at past moments (checked against the events themselves), trail, visits, export in each
format, and the exit codes of bad questions. Then the recorder's hard times: killed with
SIGKILL during a flood and restarted on the same file (the file stays sound, at most about the
last second is missing, each restart records on), and a disk that fills up (a tmpfs in a mount
namespace of its own: the store says so, the links go on, the file stays sound, recording
resumes when space returns).

Usage: history_cli_test.py TAGWATCH READERSIM ADDRESS_PREFIX WORK [--only disk_full|...]
                           [--kill-rounds N]
ADDRESS_PREFIX is the test's block, "127.O.B"; its hosts: 1 and 2 serve's readers, 3 and 4
watch's, 5 the flood of the kill test, 6 the disk-full test's reader, 7 nobody.
The disk-full test needs root (a mount namespace and a tmpfs); without it, it exits 77 (skipped)
and says why.
"""
import argparse
import datetime
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True
import places_cli_test as places  # noqa: E402
from places_cli_test import check, every, write_script  # noqa: E402

SKIPPED = 77
args = None


def tagwatch(*words, timeout=60):
    return subprocess.run([args.tagwatch, *words], capture_output=True, timeout=timeout)


def start_serve(db, readers, *more):
    words = ["serve", "--db", db, *more]
    for name, host in readers:
        words += ["--reader", f"{name}={places.address(host)}"]
    log = open(f"{db}.serve.log", "w+b")
    return subprocess.Popen([args.tagwatch, *words], stdout=subprocess.PIPE, stderr=log), log


def said(log):
    log.flush()
    with open(log.name, "rb") as f:
        return f.read().decode(errors="replace")


def stop_serve(serve, what):
    serve.send_signal(signal.SIGTERM)
    try:
        out, _ = serve.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        serve.kill()
        out, _ = serve.communicate()
        check(False, f"{what}: serve did not stop on SIGTERM")
    check(serve.returncode == 0, f"{what}: serve exit {serve.returncode} on SIGTERM")
    check(out == b"", f"{what}: serve wrote {out[:200]!r}")


def query(db, *words, fmt="jsonl"):
    result = tagwatch("query", "--db", db, *words, "--format", fmt)
    check(result.returncode == 0, f"query {' '.join(words)}: exit {result.returncode}, "
                                  f"said {result.stderr!r}")
    text = result.stdout.decode()
    return [json.loads(line) for line in text.splitlines()] if fmt == "jsonl" else text


def seconds_of(stamp):
    moment = datetime.datetime.fromisoformat(stamp)
    check(moment.utcoffset() is not None, f"a time without its offset: {stamp!r}")
    return moment.timestamp()


def place_key(row):
    return (row["event"], row["reader"], row["station"], row["from_reader"], row["from_station"],
            row["rssi"], row["low_battery"])


def by_tag(rows):
    tags = {}
    for row in rows:
        tags.setdefault(row["tag_id"], []).append(place_key(row))
    return tags


def where_from_events(rows, at, all_tags=False):
    """Each tag's place at `at` (seconds since 1970) from the events themselves."""
    last = {}
    for row in rows:
        if seconds_of(row["time"]) <= at:
            last[row["tag_id"]] = row
    return sorted((tag, r["event"], r["reader"], r["station"]) for tag, r in last.items()
                  if all_tags or r["event"] != "leave")


# --- serve records, query answers ------------------------------------------------------------

def test_records_and_answers():
    # 101 moves within north, 102 from north to south, 103 stays at south, 106 arrives with a
    # low battery; all leave 10 s after their last report.
    north = (every(101, 1, -60, 0, 6) + every(101, 2, -45, 3, 8) + every(102, 1, -65, 0, 5)
             + every(106, 3, -55, 0, 4, state=1))
    south = every(102, 1, -40, 3, 8) + every(103, 2, -55, 0, 6)
    north_script = write_script("history_north", north)
    south_script = write_script("history_south", south)
    seconds = 24
    db = f"{args.work}/history.db"
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    with places.Readersim("history_serve_north", 1, "--script", north_script), \
            places.Readersim("history_serve_south", 2, "--script", south_script), \
            places.Readersim("history_watch_north", 3, "--script", north_script), \
            places.Readersim("history_watch_south", 4, "--script", south_script):
        started = time.time()
        serve, log = start_serve(db, [("north", 1), ("south", 2)])
        watch = places.start_watch([("north", 3), ("south", 4)], "jsonl", seconds)
        time.sleep(3)
        second = tagwatch("serve", "--db", db, "--reader", f"x={places.address(7)}")
        check(second.returncode == 2 and b"being recorded by another tagwatch serve"
              in second.stderr, f"a second serve on the file: {second.returncode} "
                                f"{second.stderr!r}")
        watched, _ = places.finish(watch, seconds, "history watch")
        stop_serve(serve, "history")
    check("store:" not in said(log), f"history: the store complained: {said(log)}")
    watched = [json.loads(line) for line in watched.decode().splitlines()]
    check(len(watched) >= 9, f"history: watch saw only {watched}")

    exported = query(db, "export", "--from", "-1h", "--to", "now")
    check(by_tag(exported) == by_tag(watched),
          f"history: recorded\n  {by_tag(exported)}\nwatch saw\n  {by_tag(watched)}")
    for row in exported:
        check(started - 2 <= seconds_of(row["time"]) <= time.time() + 1, f"time of {row}")
        check(set(row) >= {"time", "event", "tag_id", "reader", "station", "from_reader",
                           "from_station", "rssi", "distance_cm", "low_battery",
                           "distance_calibrated_cm", "distance_error_cm"}, f"fields {row}")

    # where at each second something happened and just before, against the events themselves
    moments = sorted({seconds_of(r["time"]) for r in exported})
    for at in moments + [m - 1 for m in moments]:
        stamp = datetime.datetime.fromtimestamp(at).astimezone().isoformat()
        for extra, all_tags in (([], False), (["--all"], True)):
            rows = query(db, "where", "--at", stamp, *extra)
            got = sorted((r["tag_id"], r["event"], r["reader"], r["station"]) for r in rows)
            check(got == where_from_events(exported, at, all_tags),
                  f"where --at {stamp} {extra}: {got}, expected "
                  f"{where_from_events(exported, at, all_tags)}")
    # A time without an offset is local time: the same moment as with its offset.
    local = datetime.datetime.fromtimestamp(moments[0]).strftime("%Y-%m-%dT%H:%M:%S")
    zoned = datetime.datetime.fromtimestamp(moments[0]).astimezone().isoformat()
    check(query(db, "where", "--at", local) == query(db, "where", "--at", zoned),
          "where at a local time differs from the same time with its offset")
    north_now = query(db, "where", "--at", zoned, "--reader", "north", "--station", "1")
    check(all(r["reader"] == "north" and r["station"] == 1 for r in north_now) and north_now,
          f"where --reader north --station 1: {north_now}")

    for tag in (101, 102, 106):
        trail = query(db, "trail", "--id", str(tag))
        check([place_key(r) for r in trail] == by_tag(exported)[tag], f"trail of {tag}: {trail}")
    check(query(db, "trail", "--id", "99999") == [], "trail of a tag never seen")

    # 101 was at north 1 from its arrival to its move; the span starts after it arrived.
    mine = [r for r in exported if r["tag_id"] == 101]
    arrived, moved = seconds_of(mine[0]["time"]), seconds_of(mine[1]["time"])
    span_from = datetime.datetime.fromtimestamp(arrived + 1).astimezone().isoformat()
    visits = query(db, "visits", "--reader", "north", "--station", "1", "--from", span_from,
                   "--to", "now")
    ours = [v for v in visits if v["tag_id"] == 101]
    check(len(ours) == 1 and seconds_of(ours[0]["arrived"]) == arrived
          and seconds_of(ours[0]["left"]) == moved
          and ours[0]["seconds"] == int(moved - arrived - 1),
          f"visits of north 1 from {span_from}: {visits}")
    check(sorted(v["tag_id"] for v in visits) == [101, 102], f"visits of north 1: {visits}")

    csv_text = query(db, "export", "--from", "-1h", "--to", "now", fmt="csv")
    lines = csv_text.splitlines()
    check(lines[0].startswith("time,event,tag_id,reader,station,from_reader,from_station,rssi,"
                              "distance_cm") and len(lines) == len(exported) + 1,
          f"export as CSV: {lines[:3]}")
    table = query(db, "visits", "--reader", "south", "--from", "-1h", "--to", "now", fmt="table")
    check(table.splitlines()[0].split() == ["tag_id", "reader", "station", "arrived", "left",
                                            "seconds"], f"visits as a table: {table[:300]}")

    # Questions that cannot be answered, each told plainly with its exit code.
    cases = [
        (["where", "--at", "yesterday"], 2, "bad time 'yesterday'"),
        (["where", "--at", "2026-02-30T10:00"], 2, "bad time"),
        (["trail", "--id", "101", "--from", "now", "--to", "-1h"], 2, "--to is before --from"),
        (["where", "--reader", "gate"], 2, "unknown reader 'gate' (the history knows north, south)"),
        (["where", "--reader", "north' OR '1'='1"], 2, "unknown reader 'north' OR '1'='1'"),
        (["trail", "--id", "101 OR 1=1"], 2, "--id: bad value"),
        (["trail"], 2, "trail: give --id"),
        (["visits", "--reader", "north", "--from", "-1h"], 2, "give --from and --to"),
        (["export", "--from", "-1h"], 2, "give --from and --to"),
    ]
    for words, code, message in cases:
        result = tagwatch("query", "--db", db, *words)
        check(result.returncode == code and message.encode() in result.stderr,
              f"query {words}: exit {result.returncode}, said {result.stderr!r}")
    for db_given, code, message in [(f"{args.work}/no-such.db", 2, "no such history"),
                                    (args.work, 3, "cannot open")]:
        result = tagwatch("query", "--db", db_given, "where")
        check(result.returncode == code and message.encode() in result.stderr,
              f"query --db {db_given}: exit {result.returncode}, said {result.stderr!r}")
    result = tagwatch("serve", "--db", f"{args.work}/no-such-folder/h.db", "--reader",
                      places.address(7))
    check(result.returncode == 3 and b"cannot open" in result.stderr,
          f"serve into a missing folder: exit {result.returncode}, said {result.stderr!r}")


# --- kill -9 during a flood ------------------------------------------------------------------

def integrity(db):
    connection = sqlite3.connect(db)
    try:
        return connection.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        connection.close()


def newest_event(db):
    """The newest recorded time (a place event or a sighting row) in seconds, None before the
    first (or before the file)."""
    if not os.path.exists(db):
        return None
    connection = sqlite3.connect(f"file:{db}?mode=rw", uri=True)
    try:
        newest = connection.execute("SELECT max(t) FROM (SELECT max(time_ms) AS t FROM "
                                    "place_events UNION ALL SELECT max(time_ms) FROM "
                                    "sightings)").fetchone()[0]
        return None if newest is None else newest / 1000.0
    except sqlite3.OperationalError:
        return None  # not made yet
    finally:
        connection.close()


def test_kill_and_restart():
    db = f"{args.work}/killed.db"
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    # Many walkers a second apart: place events all the time, and a flood of sightings.
    with places.Readersim("history_flood", 5, "--tags", "1500", "--ids", "10001-19999", "--rate",
                          "3000", "--walkers",
                          "600", "--walk-seconds", "1", "--silent", "0"):
        previous_kill = 0.0
        for round_number in range(args.kill_rounds):
            what = f"kill round {round_number + 1}"
            serve, log = start_serve(db, [("flood", 5)], "--sample-seconds", "1")
            deadline = time.time() + 30
            while time.time() < deadline and (newest_event(db) or 0) < previous_kill + 2:
                time.sleep(0.2)
            newest = newest_event(db) or 0
            check(newest >= previous_kill + 1,
                  f"{what}: recording did not go on after the restart ({newest:.0f}, killed "
                  f"at {previous_kill:.0f}); serve said {said(log)}")
            time.sleep(1.5)
            serve.send_signal(signal.SIGKILL)
            killed = time.time()
            serve.wait()
            previous_kill = killed
            check(integrity(db) == "ok", f"{what}: integrity_check says {integrity(db)}")
            newest = newest_event(db) or 0
            # Times are whole seconds, a sample row is complete when its second has passed and
            # a commit comes once a second.
            check(newest >= killed - 3.5,
                  f"{what}: the newest event is {killed - newest:.1f} s before the kill")


# --- a disk that fills up --------------------------------------------------------------------

def test_disk_full():
    if os.geteuid() != 0:
        print("disk full: skipped: needs root for a mount namespace and a tmpfs", flush=True)
        return SKIPPED
    inner = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                            os.path.abspath(__file__), args.tagwatch, args.readersim,
                            args.prefix, args.work, "--only", "disk_full_inside"],
                           timeout=240)
    if inner.returncode == SKIPPED:
        return SKIPPED
    check(inner.returncode == 0, f"disk full: the run inside its mount namespace ended "
                                 f"{inner.returncode}")
    return 0


def test_disk_full_inside():
    disk = f"{args.work}/small-disk"
    os.makedirs(disk, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", disk],
                             capture_output=True)
    if mounted.returncode != 0:
        print(f"disk full: skipped: cannot mount a tmpfs ({mounted.stderr!r})", flush=True)
        sys.exit(SKIPPED)
    try:
        db = f"{disk}/history.db"
        with places.Readersim("history_disk", 6, "--tags", "300", "--rate", "600",
                              "--walkers", "150", "--walk-seconds", "1", "--silent", "0"):
            serve, log = start_serve(db, [("disk", 6)], "--sample-seconds", "1")
            time.sleep(4)
            check(newest_event(db) is not None, f"disk full: nothing recorded: {said(log)}")
            # Fill what is left of the disk.
            subprocess.run(["dd", "if=/dev/zero", f"of={disk}/filler", "bs=64k"],
                           capture_output=True)
            deadline = time.time() + 30
            while time.time() < deadline and "cannot write" not in said(log):
                time.sleep(0.2)
            check("tagwatch: store: cannot write" in said(log),
                  f"disk full: the store did not say so: {said(log)}")
            time.sleep(3)
            check(serve.poll() is None, "disk full: serve ended")
            check("link lost" not in said(log), f"disk full: the link stalled: {said(log)}")
            os.remove(f"{disk}/filler")
            freed = time.time()
            deadline = time.time() + 30
            while time.time() < deadline and "writing again" not in said(log):
                time.sleep(0.2)
            check("tagwatch: store: writing again" in said(log),
                  f"disk full: recording did not resume: {said(log)}")
            time.sleep(2)
            stop_serve(serve, "disk full")
        check(integrity(db) == "ok", f"disk full: integrity_check says {integrity(db)}")
        newest = newest_event(db) or 0
        check(newest >= freed - 1, f"disk full: nothing recorded after the space came back "
                                   f"(newest {newest:.0f}, space back at {freed:.0f})")
        print(f"disk full: serve said: {said(log)}", flush=True)
    finally:
        subprocess.run(["umount", disk], capture_output=True)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("prefix")
    parser.add_argument("work")
    parser.add_argument("--only")
    parser.add_argument("--kill-rounds", type=int, default=3)
    args = parser.parse_args()
    places.args = argparse.Namespace(runner=None, tagwatch=args.tagwatch,
                                     readersim=args.readersim, prefix=args.prefix,
                                     work=args.work)
    if args.only == "disk_full":
        code = test_disk_full()
        if code == SKIPPED:
            return SKIPPED
    elif args.only == "disk_full_inside":
        test_disk_full_inside()
    elif args.only == "kill":
        places.timed(test_kill_and_restart)
    else:
        places.run_side_by_side([(test_records_and_answers,), (test_kill_and_restart,)])
    print(f"tagwatch history: "
          f"{'all checks passed' if not places.failures else f'{len(places.failures)} failed'}")
    return 1 if places.failures else 0


if __name__ == "__main__":
    sys.exit(main())
