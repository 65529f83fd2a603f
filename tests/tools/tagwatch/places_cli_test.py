#!/usr/bin/env python3
"""tagwatch following several readers, end to end: readersim processes on loopback addresses
play schedules of reports in which tags move within one reader and from one reader to the
other, go silent and come back; `tagwatch watch --events places` follows them all and every
line it writes is parsed and compared with the events the schedules imply (none missing, none
extra, in order per tag, times roughly where the schedules put them). Also: a reader stopped
mid-run (its tags leave, its link loss is told, the other reader's stream goes on), the CSV
form, reader lists that are refused, and `tagwatch serve` stopped by SIGTERM.

The schedules' clocks start when each readersim first hears tagwatch (both logins go out on the
same tick), so every rule the schedules exercise has margins of several reports, decibels and
seconds; times are checked only loosely.

Usage: places_cli_test.py [--runner PROGRAM] TAGWATCH READERSIM ADDRESS_PREFIX WORK
ADDRESS_PREFIX is the test's block, "127.O.B"; its hosts: 1 and 2 the two-reader run, 3 and 4
the run whose second reader is stopped, 5 a single reader, 6 serve's reader, 7 nobody.
--runner runs both programs through PROGRAM (scripts/wine-run.sh for the .exe files). Under
Wine 8 a bind to any 127.a.b.c takes the port on every loopback address, so only one
readersim.exe can hold the reader's port: there the single-reader runs are the ones made.
"""
import argparse
import csv
import datetime
import io
import json
import signal
import subprocess
import sys
import threading
import time

# The import below would leave compiled bytecode in the source tree.
sys.dont_write_bytecode = True
from tagwatch_cli_test import distance_cm  # noqa: E402

FIELDS = ["time", "event", "tag_id", "reader", "station", "from_reader", "from_station", "rssi",
          "distance_cm", "low_battery"]
LEAVE_AFTER = 10  # seconds without a report from any place

args = None
failures = []
failures_lock = threading.Lock()
# Each test runs in a thread of its own; its failures are counted there too.
this_test = threading.local()


def check(condition, message):
    if not condition:
        with failures_lock:
            failures.append(message)
        this_test.failures = getattr(this_test, "failures", 0) + 1
        print("FAIL:", message, flush=True)
    return condition


def command(program, *words):
    return ([args.runner] if args.runner else []) + [program] + list(words)


def address(host):
    return f"{args.prefix}.{host}"


# --- schedules -----------------------------------------------------------------------------

def every(tag, station, rssi, first, last, state=0):
    """A report of `tag` at `station` each second from `first` to `last` (seconds)."""
    return [(t, tag, station, rssi, state) for t in range(first, last + 1)]


def write_script(name, reports):
    """The reports in time order (stable: the order given within one second)."""
    path = f"{args.work}/{name}.csv"
    with open(path, "w") as f:
        f.write("seconds,tag_id,station,rssi,state\n# written by places_cli_test.py\n")
        for t, tag, station, rssi, state in sorted(reports, key=lambda r: r[0]):
            f.write(f"{t},{tag},{station},{rssi},{state}\n")
    return path


def last_heard(tag, *scripts):
    return max(t for script in scripts for t, heard, *_ in script if heard == tag)


# An expected event: (seconds from the start of the schedules when it is due, event, reader,
# station, from_reader, from_station, rssi, low_battery); rssi None for a leave.
def arrive(at, reader, station, rssi, low=False):
    return (at, "arrive", reader, station, None, None, rssi, low)


def move(at, reader, station, from_reader, from_station, rssi, low=False):
    return (at, "move", reader, station, from_reader, from_station, rssi, low)


def leave(at, reader, station, low=False):
    return (at, "leave", reader, station, None, None, None, low)


def battery(at, low, reader, station, rssi):
    return (at, "battery_low" if low else "battery_ok", reader, station, None, None, rssi, low)


# --- processes -------------------------------------------------------------------------------

class Readersim:
    """A readersim of this test on `host`, ended by its own pid."""

    def __init__(self, name, host, *words):
        self.log = open(f"{args.work}/{name}.log", "w+b")
        self.process = subprocess.Popen(command(args.readersim, "--address", address(host),
                                                *words),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while time.time() < deadline and b"listening on" not in self.text():
            time.sleep(0.1)
        check(b"listening on" in self.text(), f"readersim {name} did not start: {self.text()!r}")

    def text(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read()

    def kill(self):
        self.process.kill()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.kill()
        self.log.close()


def start_watch(readers, fmt, seconds):
    """tagwatch watch --events places over `readers` ((name, host) pairs) for `seconds`."""
    words = ["watch", "--events", "places", "--format", fmt, "--seconds", str(seconds)]
    for name, host in readers:
        words += ["--reader", f"{name}={address(host)}"]
    return subprocess.Popen(command(args.tagwatch, *words), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(watch, seconds, what):
    try:
        out, err = watch.communicate(timeout=seconds + 60)
    except subprocess.TimeoutExpired:
        watch.kill()
        out, err = watch.communicate()
        check(False, f"{what}: tagwatch did not end after --seconds")
    check(watch.returncode == 0, f"{what}: exit {watch.returncode}, said {err!r}")
    return out, err.decode(errors="replace")


# --- checks ----------------------------------------------------------------------------------

def from_csv(record):
    def number(text):
        return None if text == "" else int(text)
    return {"time": record["time"], "event": record["event"], "tag_id": int(record["tag_id"]),
            "reader": record["reader"], "station": int(record["station"]),
            "from_reader": record["from_reader"] or None,
            "from_station": number(record["from_station"]), "rssi": number(record["rssi"]),
            "distance_cm": number(record["distance_cm"]),
            "low_battery": {"0": False, "1": True}.get(record["low_battery"])}


def parse_lines(out, fmt, what):
    """The rows of tagwatch's output as dictionaries of Python values."""
    text = out.decode()
    if fmt == "jsonl":
        rows = []
        for n, line in enumerate(text.splitlines()):
            row = json.loads(line)
            check(list(row) == FIELDS, f"{what}: line {n} keys {list(row)}")
            rows.append(row)
        return rows
    reader = csv.DictReader(io.StringIO(text, newline=""))
    check(reader.fieldnames == FIELDS, f"{what}: csv header {reader.fieldnames}")
    # The header is a line of its own (Windows ends its lines with CR LF).
    check(text.splitlines()[:1] == [",".join(FIELDS)], f"{what}: header line {text[:120]!r}")
    return [from_csv(record) for record in reader]


def seconds_since(row, start):
    """The row's time (ISO 8601 with its UTC offset) as seconds after the wall time `start`."""
    stamp = datetime.datetime.fromisoformat(row["time"])
    check(stamp.utcoffset() is not None, f"time without its UTC offset: {row['time']!r}")
    return stamp.timestamp() - start


def compare(rows, expected, start, what, late):
    """Every row against the expected events of its tag, in order; `start` is the wall time
    just before tagwatch was started, `late` how long after their due time events may come."""
    seen = {}
    previous = None
    for row in rows:
        seen.setdefault(row["tag_id"], []).append(row)
        # One queue, filled under the rules' lock: the stream is in time order.
        check(previous is None or row["time"][:19] >= previous[:19],
              f"{what}: time goes back at {row}")
        previous = row["time"]
    check(sorted(seen) == sorted(expected),
          f"{what}: events for tags {sorted(seen)}, expected {sorted(expected)}")
    for tag, events in expected.items():
        got = seen.get(tag, [])
        wanted = [e[1:] for e in events]
        actual = [(r["event"], r["reader"], r["station"], r["from_reader"], r["from_station"],
                   r["rssi"], r["low_battery"]) for r in got]
        if not check(actual == wanted, f"{what}: tag {tag}:\n  got      {actual}\n"
                                       f"  expected {wanted}"):
            continue
        for row, event in zip(got, events):
            due = event[0]
            at = seconds_since(row, start)
            # Times are whole seconds, and a schedule starts a moment after tagwatch does.
            check(due - 2 <= at <= due + late,
                  f"{what}: tag {tag} {row['event']} at {at:.1f} s, due at {due} s")
            heard = row["rssi"] is not None
            check(heard == (row["event"] != "leave"), f"{what}: rssi of {row}")
            check(row["distance_cm"] == (distance_cm(row["rssi"]) if heard else None),
                  f"{what}: distance of {row}")


def lateness():
    # Under Wine a program takes a few seconds to start.
    return 4 + (6 if args.runner else 0)


# --- the runs --------------------------------------------------------------------------------

def test_two_readers():
    north = (
        # 101 moves within north: 2 is 15 dB stronger than 1 for two reports, then 1 is 10 dB
        # stronger than 2.
        every(101, 1, -60, 0, 8) + every(101, 2, -45, 3, 14) + every(101, 1, -35, 10, 20)
        # 102 starts at north's station 1 and moves to south's station 1 (same number).
        + every(102, 1, -65, 0, 12)
        # 103 comes back here after leaving south.
        + every(103, 4, -50, 24, 28)
        # 104's place falls silent; south hears it more weakly and takes it after 5 s.
        + every(104, 3, -40, 0, 6)
        # 105: station 6 is 5 dB stronger than 5, short of the 6 dB margin: no move.
        + [r for t in range(0, 13) for r in every(105, 5, -50, t, t) + every(105, 6, -45, t, t)]
        # 106 has a low battery from the start.
        + every(106, 7, -55, 0, 5, state=1))
    south = (
        every(102, 1, -40, 5, 22)
        + every(103, 2, -55, 0, 8)
        + every(104, 3, -62, 3, 18)
        # 107's battery runs low and recovers.
        + every(107, 4, -50, 0, 3) + every(107, 4, -50, 4, 7, state=1)
        + every(107, 4, -50, 8, 12))
    expected = {
        101: [arrive(0, "north", 1, -60), move(4, "north", 2, "north", 1, -45),
              move(11, "north", 1, "north", 2, -35),
              leave(last_heard(101, north) + LEAVE_AFTER, "north", 1)],
        102: [arrive(0, "north", 1, -65), move(6, "south", 1, "north", 1, -40),
              leave(last_heard(102, south) + LEAVE_AFTER, "south", 1)],
        103: [arrive(0, "south", 2, -55), leave(8 + LEAVE_AFTER, "south", 2),
              arrive(24, "north", 4, -50), leave(28 + LEAVE_AFTER, "north", 4)],
        104: [arrive(0, "north", 3, -40), move(6 + 5, "south", 3, "north", 3, -62),
              leave(18 + LEAVE_AFTER, "south", 3)],
        105: [arrive(0, "north", 5, -50), leave(12 + LEAVE_AFTER, "north", 5)],
        106: [arrive(0, "north", 7, -55, low=True), battery(0, True, "north", 7, -55),
              leave(5 + LEAVE_AFTER, "north", 7, low=True)],
        107: [arrive(0, "south", 4, -50), battery(4, True, "south", 4, -50),
              battery(8, False, "south", 4, -50), leave(12 + LEAVE_AFTER, "south", 4)],
    }
    north_script = write_script("two_readers_north", north)
    south_script = write_script("two_readers_south", south)
    seconds = 44
    with Readersim("two_readers_north", 1, "--script", north_script), \
            Readersim("two_readers_south", 2, "--script", south_script):
        start = time.time()
        watch = start_watch([("north", 1), ("south", 2)], "jsonl", seconds)
        out, err = finish(watch, seconds, "two readers")
    rows = parse_lines(out, "jsonl", "two readers")
    compare(rows, expected, start, "two readers", lateness())
    for name in ("north", "south"):
        check(f"tagwatch: {name}: logged in" in err, f"two readers: {name} login untold: {err}")
    check("link lost" not in err, f"two readers: a link was lost: {err}")


def test_reader_stopped():
    north = (every(201, 1, -50, 0, 30)
             + every(202, 1, -60, 0, 20) + every(202, 2, -40, 15, 25))
    # South would go on for a minute; it is stopped after KILL_AT seconds.
    south = every(301, 1, -50, 0, 60) + every(302, 2, -55, 0, 60)
    kill_at = 8
    expected = {
        201: [arrive(0, "north", 1, -50), leave(30 + LEAVE_AFTER, "north", 1)],
        202: [arrive(0, "north", 1, -60), move(16, "north", 2, "north", 1, -40),
              leave(25 + LEAVE_AFTER, "north", 2)],
        301: [arrive(0, "south", 1, -50), leave(kill_at + LEAVE_AFTER, "south", 1)],
        302: [arrive(0, "south", 2, -55), leave(kill_at + LEAVE_AFTER, "south", 2)],
    }
    # The link is lost after 30 s without a frame: about 38 s in.
    seconds = 46
    with Readersim("stopped_north", 3, "--script", write_script("stopped_north", north)), \
            Readersim("stopped_south", 4, "--script", write_script("stopped_south", south)) \
            as south_sim:
        start = time.time()
        watch = start_watch([("north", 3), ("south", 4)], "jsonl", seconds)
        time.sleep(max(0.0, start + kill_at - time.time()))
        south_sim.kill()
        killed = time.time() - start
        out, err = finish(watch, seconds, "reader stopped")
    rows = parse_lines(out, "jsonl", "reader stopped")
    # The schedules started a moment after tagwatch; the kill is what the south tags' leave
    # follows.
    check(abs(killed - kill_at) < 2, f"reader stopped: south killed at {killed:.1f} s")
    compare(rows, expected, start, "reader stopped", lateness())
    after_kill = [r for r in rows if r["reader"] == "north" and seconds_since(r, start) > killed]
    check(len(after_kill) >= 3, f"reader stopped: north's stream stopped with south: {rows}")
    check("tagwatch: south: link lost" in err, f"reader stopped: south's loss untold: {err}")
    check("north: link lost" not in err, f"reader stopped: north lost too: {err}")


def single_reader_schedule():
    """One reader's schedule: a move, a first sighting with a low battery, two leaves."""
    north = every(401, 1, -60, 0, 5) + every(401, 2, -45, 2, 6) + every(402, 3, -50, 0, 2, state=1)
    expected = {
        401: [arrive(0, "north", 1, -60), move(3, "north", 2, "north", 1, -45),
              leave(6 + LEAVE_AFTER, "north", 2)],
        402: [arrive(0, "north", 3, -50, low=True), battery(0, True, "north", 3, -50),
              leave(2 + LEAVE_AFTER, "north", 3, low=True)],
    }
    return write_script("single_north", north), expected


def test_single_reader(fmt):
    script, expected = single_reader_schedule()
    seconds = 20
    what = f"single reader {fmt}"
    with Readersim("single_north", 5, "--script", script):
        start = time.time()
        out, err = finish(start_watch([("north", 5)], fmt, seconds), seconds, what)
    compare(parse_lines(out, fmt, what), expected, start, what, lateness())


def test_bad_reader_lists():
    many = [w for k in range(65) for w in ("--reader", f"r{k}={args.prefix}.{100 + k}")]
    cases = [
        (["--reader", "a=127.0.0.1", "--reader", "a=127.0.0.2"], "the name 'a' is given twice"),
        (["--reader", "a=127.0.0.1", "--reader", "b=127.0.0.1"],
         "the address 127.0.0.1 is given twice (a and b)"),
        (["--reader", "127.0.0.1", "--reader", "b=127.0.0.1"], "the address 127.0.0.1 is given"),
        (["--reader", "no.rth=127.0.0.1"], "--reader: bad name 'no.rth'"),
        (["--reader", "=127.0.0.1"], "--reader: bad name ''"),
        (["--reader", "a" * 33 + "=127.0.0.1"], "--reader: bad name"),
        (["--reader", "north=127.0.0.256"], "--reader: bad address '127.0.0.256'"),
        (many, "at most 64 readers, not 65"),
    ]
    for command_name in ("watch", "serve"):
        for words, said in cases:
            result = subprocess.run(command(args.tagwatch, command_name, *words),
                                    capture_output=True, timeout=60)
            what = f"{command_name} {' '.join(words)[:60]}"
            check(result.returncode == 2, f"{what}: exit {result.returncode}")
            check(said.encode() in result.stderr, f"{what}: said {result.stderr!r}")
            check(result.stdout == b"", f"{what}: wrote {result.stdout!r}")
    # 64 readers are allowed (nobody answers them: no login within a second).
    result = subprocess.run(command(args.tagwatch, "watch", *many[:128], "--login-timeout", "1"),
                            capture_output=True, timeout=60)
    check(result.returncode == 3, f"64 readers: exit {result.returncode}, said {result.stderr!r}")


def test_serve():
    # Under Wine readersim.exe answers on every loopback address, so there the second reader
    # would be answered too; and a Windows program is stopped by Ctrl-C (Wine ends it at once on
    # SIGTERM, as Windows has no such signal).
    readers = [("gate", 6)] + ([] if args.runner else [("nobody", 7)])
    stop_signal = signal.SIGINT if args.runner else signal.SIGTERM
    words = [w for name, host in readers for w in ("--reader", f"{name}={address(host)}")]
    with Readersim("serve_reader", 6, "--tags", "10", "--rate", "20", "--walkers", "5",
                   "--walk-seconds", "2"):
        serve = subprocess.Popen(command(args.tagwatch, "serve", *words),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Tags walk meanwhile, and the second reader (if any) never answers.
        time.sleep(5 + (5 if args.runner else 0))
        serve.send_signal(stop_signal)
        try:
            out, err = serve.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            serve.kill()
            out, err = serve.communicate()
            check(False, f"serve did not stop on {stop_signal.name}")
    check(serve.returncode == 0, f"serve: exit {serve.returncode} on {stop_signal.name}")
    check(out == b"", f"serve wrote {out[:200]!r}")
    lines = err.decode(errors="replace").splitlines()
    link_message = ("logging in to", "logged in", "link closed", "link lost", "no login within")
    names = [name for name, _ in readers]
    for line in lines:
        name = line.split(":")[1].strip() if line.count(":") >= 2 else ""
        check(line.startswith("tagwatch: ") and name in names
              and any(m in line for m in link_message), f"serve said {line!r}")
    check(f"tagwatch: gate: logging in to {address(6)}:4099" in lines, f"serve: {lines}")
    check("tagwatch: gate: logged in" in lines, f"serve: gate's login untold: {lines}")
    check("tagwatch: nobody: logged in" not in lines, f"serve: {lines}")
    for name in names:
        check(f"tagwatch: {name}: link closed" in lines, f"serve: {name} not closed: {lines}")


def timed(test, *words):
    this_test.failures = 0
    started = time.time()
    test(*words)
    name = test.__name__ + "".join(f" {w}" for w in words)
    status = "ok" if this_test.failures == 0 else "FAILED"
    print(f"{name}: {status} ({time.time() - started:.1f} s)", flush=True)


def run_side_by_side(tests):
    """Each (test, *words) in a thread of its own: each has its own addresses."""
    threads = [threading.Thread(target=timed, args=test) for test in tests]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def start_keeper():
    """Wine's server ends a few seconds after its last program, and a program started just then
    fails to connect. A readersim.exe on another port keeps it up without ever meeting the
    reader's port (a tagwatch.exe would log in to whichever readersim.exe holds it and draw its
    reports away). Programs started while Wine is still starting its server can hang, so this
    waits for its first word."""
    log = open(f"{args.work}/keeper.log", "w+b")
    keeper = subprocess.Popen(
        command(args.readersim, "--address", address(7), "--port", "4100", "--tags", "0"),
        stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 60
    while time.time() < deadline and b"listening on" not in open(log.name, "rb").read():
        time.sleep(0.2)
    return keeper


def stop(process):
    process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner")
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("prefix")
    parser.add_argument("work")
    args = parser.parse_args()
    if args.runner:
        # Each readersim.exe holds the reader's port on every loopback address: one at a time.
        keeper = start_keeper()
        for test in [(test_bad_reader_lists,), (test_single_reader, "jsonl"),
                     (test_single_reader, "csv"), (test_serve,)]:
            timed(*test)
        stop(keeper)
    else:
        run_side_by_side([(test_bad_reader_lists,), (test_two_readers,), (test_reader_stopped,),
                          (test_single_reader, "csv"), (test_serve,)])
    print(f"tagwatch places: {'all checks passed' if not failures else f'{len(failures)} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
