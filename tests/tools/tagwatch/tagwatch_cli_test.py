#!/usr/bin/env python3
"""tagwatch as other systems meet it, against readersim on a loopback address: the stream
parsed by real CSV and JSON parsers and checked field by field against what readersim sent,
change events as readersim's tags go silent and come back, alert and sms answered and
rejected, no login within the limit, bad options, Ctrl-C and a reader of the output that goes
away.

Usage: tagwatch_cli_test.py [--runner PROGRAM] TAGWATCH READERSIM ADDRESS
--runner runs both programs through PROGRAM (scripts/wine-run.sh for the .exe files).
"""
import argparse
import csv
import io
import json
import math
import re
import signal
import struct
import subprocess
import sys
import time

FIELDS = ["time", "event", "station", "tag_id", "state", "low_battery", "distance_cm", "rssi",
          "extra", "reader"]
CHANGE_EVENTS = {"new", "offline", "online", "battery_low", "battery_ok"}
TIME_FORMAT = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$")

args = None
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def command(program, *words):
    return ([args.runner] if args.runner else []) + [program] + list(words)


def tagwatch(*words, timeout=60):
    return subprocess.run(command(args.tagwatch, *words), capture_output=True, timeout=timeout)


class Readersim:
    """A readersim of this test, ended by its own pid with Ctrl-C (a clean stop)."""

    def __init__(self, *words):
        self.log = open(args.work + "/readersim.log", "w+b")
        self.process = subprocess.Popen(
            command(args.readersim, "--address", args.address, *words),
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while time.time() < deadline and b"listening on" not in self.text():
            time.sleep(0.1)
        check(b"listening on" in self.text(), f"readersim did not start: {self.text()!r}")

    def text(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def distance_cm(rssi):
    """The table's estimate, single-precision steps included."""
    if rssi >= -8:
        return 0
    exponent = struct.unpack("f", struct.pack("f", (abs(rssi) - 30) / 25.0))[0]
    power = struct.unpack("f", struct.pack("f", math.pow(10.0, exponent)))[0]
    return int(power * 100.0)


def sent_reports(log):
    """(station, tag id) -> list of (state, rssi, extra count) that readersim --verbose sent."""
    reports = {}
    for m in re.finditer(rb"report: station (\d+) tag (\d+) state 0x([0-9A-F]{2}) rssi (-?\d+) "
                         rb"extra (\d+)", log):
        key = (int(m[1]), int(m[2]))
        reports.setdefault(key, []).append((int(m[3], 16), int(m[4]), int(m[5])))
    return reports


def check_sighting(row, reports, where):
    """`row` has Python values (JSON's, or CSV's converted)."""
    key = (row["station"], row["tag_id"])
    check(TIME_FORMAT.match(row["time"]), f"{where}: time {row['time']!r}")
    check(row["event"] == "sighting", f"{where}: event {row['event']!r}")
    sent = reports.get(key, [])
    if not check(sent, f"{where}: readersim never sent {key}"):
        return
    states = {s for s, _, _ in sent}
    check(row["state"] in states, f"{where}: state {row['state']} not among {states}")
    check(row["low_battery"] == bool(row["state"] & 1), f"{where}: low_battery vs state")
    extra = row["extra"]
    check(re.fullmatch(r"([0-9A-F]{2})*", extra) and len(extra) == 2 * (row["state"] >> 5),
          f"{where}: extra {extra!r} for state {row['state']:#x}")
    # The strongest of the last three samples is one readersim sent for this key.
    rssis = {r for _, r, _ in sent}
    check(row["rssi"] in rssis, f"{where}: rssi {row['rssi']} never sent for {key}")
    check(row["distance_cm"] == distance_cm(row["rssi"]),
          f"{where}: distance {row['distance_cm']} for rssi {row['rssi']}")


def from_csv(record):
    def number(text):
        return None if text == "" else int(text)
    return {"time": record["time"], "event": record["event"], "station": int(record["station"]),
            "tag_id": int(record["tag_id"]), "state": int(record["state"]),
            "low_battery": record["low_battery"] == "1", "distance_cm": number(record["distance_cm"]),
            "rssi": number(record["rssi"]), "extra": record["extra"]}


def test_help_and_bad_options():
    result = tagwatch("--help")
    check(result.returncode == 0, f"--help exit {result.returncode}")
    for word in [b"watch", b"alert", b"sms", b"--format", b"--events", b"--seconds", b"Examples",
                 b"Exit codes"]:
        check(word in result.stdout, f"--help does not mention {word!r}")
    # The text message example in the system's own text: UTF-8 on Linux, the ANSI code page
    # (GBK) under Wine.
    example = "请到前台".encode("gbk" if args.runner else "utf-8")
    check(example in result.stdout, f"--help shows the sms example as {result.stdout[-60:]!r}")
    cases = [
        ([], "no command"),
        (["frobnicate"], "unknown command 'frobnicate'"),
        (["watch", "--frobnicate"], "unknown option --frobnicate"),
        (["watch", "--reader", "127.0.0.300"], "--reader: bad address"),
        (["watch", "--reader", "localhost"], "--reader: bad address"),
        (["watch", "--reader", "255.255.255.255"], "--reader: bad address"),
        (["watch", "--format", "xml"], "--format: bad value"),
        (["watch", "--events", "all"], "--events: bad value"),
        (["watch", "--seconds", "0"], "--seconds: bad value"),
        (["watch", "--seconds"], "--seconds: missing value"),
        (["watch", "extra"], "unexpected argument 'extra'"),
        (["alert", "--station", "34", "--id", "1", "on"], "--station: bad value"),
        (["alert", "--station", "1", "--id", "2147483648", "on"], "--id: bad value"),
        (["alert", "--station", "1", "--id", "1", "maybe"], "neither on nor off"),
        (["alert", "--id", "1", "on"], "--station is required"),
        (["sms", "--station", "1", "--id", "1", "hi"], "--number is required"),
        (["sms", "--station", "1", "--id", "1", "--number", "30001", "hi"], "--number: bad value"),
        (["sms", "--station", "1", "--id", "1", "--number", "1"], "the text is missing"),
        (["sms", "--station", "1", "--id", "-1", "--number", "1", "hi"], "--id: bad value"),
        (["sms", "--station", "1", "--id", "1", "--number", "1", "a", "b"], "unexpected argument 'b'"),
    ]
    for words, expected in cases:
        result = tagwatch(*words)
        check(result.returncode == 2, f"{words}: exit {result.returncode}, expected 2")
        check(expected.encode() in result.stderr, f"{words}: said {result.stderr!r}")


def test_no_login():
    # Nothing listens on this address: no login within the time given.
    for words in (["watch"], ["alert", "--station", "1", "--id", "5", "on"]):
        result = tagwatch(*words, "--reader", args.silent_address, "--login-timeout", "2")
        check(result.returncode == 3, f"{words} without a reader: exit {result.returncode}")
        check(b"no login to " + args.silent_address.encode() in result.stderr,
              f"{words} without a reader said {result.stderr!r}")
        check(result.stdout == b"", f"{words} without a reader wrote {result.stdout!r}")


def test_stream():
    with Readersim("--tags", "12", "--rate", "40", "--verbose", "--extra", "50",
                   "--low-battery", "40", "--silent", "0") as sim:
        jsonl = tagwatch("watch", "--reader", args.address, "--format", "jsonl", "--seconds", "4")
        text = io.TextIOWrapper(io.BytesIO(
            tagwatch("watch", "--reader", args.address, "--seconds", "4").stdout), newline="")
        log = sim.text()
    reports = sent_reports(log)
    check(jsonl.returncode == 0, f"watch jsonl exit {jsonl.returncode}: {jsonl.stderr!r}")
    check(b"logged in" in jsonl.stderr, f"watch did not tell the login: {jsonl.stderr!r}")
    rows = [json.loads(line) for line in jsonl.stdout.decode().splitlines()]
    check(len(rows) >= 20, f"only {len(rows)} jsonl lines in 4 s at 40 reports/s")
    for n, row in enumerate(rows):
        check(list(row) == FIELDS, f"jsonl line {n}: keys {list(row)}")
        check_sighting(row, reports, f"jsonl line {n}")
    check(any(row["extra"] for row in rows) and any(row["low_battery"] for row in rows),
          "no line with extra bytes or a low battery")

    reader = csv.DictReader(text)
    check(reader.fieldnames == FIELDS, f"csv header {reader.fieldnames}")
    records = list(reader)
    check(len(records) >= 20, f"only {len(records)} csv lines")
    for n, record in enumerate(records):
        check_sighting(from_csv(record), reports, f"csv line {n}")


def test_table():
    with Readersim("--tags", "6", "--rate", "30", "--silent", "0"):
        result = tagwatch("watch", "--reader", args.address, "--format", "table", "--seconds",
                          "4")
    check(result.returncode == 0, f"table exit {result.returncode}")
    screens = result.stdout.decode().split("\x1b[H\x1b[2J")
    check(len(screens) >= 3 and screens[0] == "", f"{len(screens) - 1} redraws in 4 s")
    lines = screens[-1].splitlines()
    check(lines[0].split("  ")[1:3] == ["logged in", "tags 6"], f"table heading {lines[0]!r}")
    ids = [int(line.split()[2]) for line in lines[2:]]
    check(len(ids) == 6 and ids == sorted(ids), f"table rows not 6 sorted by tag id: {ids}")


def test_changes():
    # Every tag falls silent once within the first minute for 11 to 16 s, then comes back.
    with Readersim("--tags", "20", "--rate", "40", "--silent", "100", "--silence", "11",
                   "--low-battery", "30"):
        result = tagwatch("watch", "--reader", args.address, "--events", "changes", "--format",
                          "jsonl", "--seconds", "42", timeout=90)
    check(result.returncode == 0, f"watch changes exit {result.returncode}")
    rows = [json.loads(line) for line in result.stdout.decode().splitlines()]
    history = {}
    for row in rows:
        check(row["event"] in CHANGE_EVENTS, f"event {row['event']!r}")
        key = (row["station"], row["tag_id"])
        history.setdefault(key, []).append(row)
        offline = row["event"] == "offline"
        check((row["distance_cm"] is None) == offline and (row["rssi"] is None) == offline,
              f"{row}: distance and rssi are null exactly while offline")
        if row["event"] in ("battery_low", "battery_ok"):
            check(row["low_battery"] == (row["event"] == "battery_low"), f"{row}")
    check(len(history) == 20, f"{len(history)} tags seen, readersim has 20")
    came_back = 0
    for key, events in history.items():
        names = [e["event"] for e in events]
        check(names[0] == "new", f"{key}: first event {names[0]}")
        check(("battery_low" in names) == events[0]["low_battery"], f"{key}: {names}")
        links = [n for n in names if n in ("offline", "online")]
        # Offline and back online alternate, starting with offline.
        check(all(n == ("offline", "online")[k % 2] for k, n in enumerate(links)),
              f"{key}: {names}")
        came_back += "online" in links
    check(came_back >= 1, "no tag went offline and came back within 42 s")


def decoded(log):
    """readersim logs a message as UTF-8 on Linux and in GBK on Windows."""
    try:
        return log.decode("utf-8")
    except UnicodeDecodeError:
        return log.decode("gbk", errors="replace")


def test_requests():
    text = "请到前台 please"
    cases = [
        ([], ["alert", "--station", "3", "--id", "10001", "on"], 0, "acknowledged",
         "alert station 3 tag 10001 on: acknowledged"),
        ([], ["alert", "--station", "3", "--id", "10001", "off"], 0, "acknowledged",
         "alert station 3 tag 10001 off: acknowledged"),
        (["--reject-alerts"], ["alert", "--station", "0", "--id", "7", "on"], 4, "rejected",
         "alert station 0 tag 7 on: rejected"),
        ([], ["sms", "--station", "33", "--id", "4294967295", "--number", "30000", "--", text], 0,
         "acknowledged", f'sms station 33 tag 4294967295 number 30000'),
        (["--reject-sms"], ["sms", "--station", "2", "--id", "9", "--number", "1", text], 4,
         "rejected", "sms station 2 tag 9 number 1"),
    ]
    for sim_words, words, code, said, logged in cases:
        with Readersim("--tags", "0", *sim_words) as sim:
            result = tagwatch(words[0], "--reader", args.address, *words[1:])
            log = decoded(sim.text())
        check(result.returncode == code, f"{words}: exit {result.returncode}, expected {code}")
        check(said.encode() in result.stdout, f"{words}: said {result.stdout!r}")
        check(logged in log, f"{words}: readersim logged {log!r}")
        if words[0] == "sms":
            check(f'text "{text}"' in log, f"{words}: the text arrived as {log!r}")


def test_long_text_cut_between_characters():
    # 60 two-byte characters are 120 bytes in GBK: 54 of them (108 bytes) fit in 109.
    with Readersim("--tags", "0") as sim:
        result = tagwatch("sms", "--station", "1", "--id", "1", "--number", "2", "汉" * 60,
                          "--reader", args.address)
        log = decoded(sim.text())
    check(result.returncode == 0, f"long sms exit {result.returncode}")
    check(b"sending its first 108" in result.stderr, f"long sms said {result.stderr!r}")
    check(f'text "{"汉" * 54}"' in log, f"long sms arrived as {log!r}")


def stop_within(watch, seconds, what):
    try:
        watch.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        watch.kill()
        watch.wait()
        return check(False, f"{what} did not end watch")


def test_stop_and_closed_output():
    with Readersim("--tags", "5", "--rate", "20"):
        watch = subprocess.Popen(command(args.tagwatch, "watch", "--reader", args.address),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = watch.stdout.readline()
        check(line.startswith(b"time,event"), f"first line {line!r}")
        watch.send_signal(signal.SIGINT)
        try:
            out, err = watch.communicate(timeout=20)
            check(watch.returncode == 0, f"Ctrl-C: exit {watch.returncode}")
            check(b"link closed" in err, f"Ctrl-C: said {err!r}")
        except subprocess.TimeoutExpired:
            watch.kill()
            watch.communicate()
            check(False, "Ctrl-C did not end watch")

        # A reader of the output that goes away ends the stream with its own exit code.
        watch = subprocess.Popen(command(args.tagwatch, "watch", "--reader", args.address),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        watch.stdout.readline()
        watch.stdout.close()
        if stop_within(watch, 20, "a closed output"):
            check(watch.returncode == 6, f"closed output: exit {watch.returncode}")

    # A reader of the output that stalls holds a stop up no longer than a moment. The reports
    # come fast enough to fill the pipe and the queue behind it at once. Natively only: under
    # Wine 8 a process whose writer thread is blocked on a full pipe does not end when it exits
    # (it gets as far as saying so), which no program can mend from inside.
    if args.runner:
        return
    with Readersim("--tags", "50", "--rate", "20000"):
        watch = subprocess.Popen(command(args.tagwatch, "watch", "--reader", args.address),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(3)
        watch.send_signal(signal.SIGINT)
        if stop_within(watch, 20, "Ctrl-C behind a stalled output"):
            err = watch.stderr.read()
            check(watch.returncode == 6 and b"output is stalled" in err,
                  f"Ctrl-C behind a stalled output: exit {watch.returncode}, said {err!r}")
        watch.stdout.close()
        watch.stderr.close()


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner")
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("address")
    parser.add_argument("silent_address")
    parser.add_argument("work")
    args = parser.parse_args()
    keeper = None
    if args.runner:
        # Wine's server ends a few seconds after its last program; a program started just then
        # fails to connect ("wine client error ... recvmsg"). A readersim.exe on another port
        # keeps the server up until the test stops it. (Not a tagwatch.exe: under Wine
        # readersim.exe holds the reader's port on every loopback address, so one logged in to
        # the silent address would draw readersim's reports away with each heartbeat.)
        keeper_log = open(args.work + "/keeper.log", "w+b")
        keeper = subprocess.Popen(
            command(args.readersim, "--address", args.silent_address, "--port", "4100", "--tags",
                    "0"), stdout=keeper_log, stderr=subprocess.STDOUT)
        # Programs started while Wine is still starting its server can hang.
        deadline = time.time() + 60
        while time.time() < deadline and b"listening on" not in open(keeper_log.name, "rb").read():
            time.sleep(0.2)
    tests = [test_help_and_bad_options, test_no_login, test_stream, test_requests,
             test_long_text_cut_between_characters, test_stop_and_closed_output, test_table,
             test_changes]
    for test in tests:
        before = len(failures)
        started = time.time()
        test()
        status = "ok" if len(failures) == before else "FAILED"
        print(f"{test.__name__}: {status} ({time.time() - started:.1f} s)", flush=True)
    if keeper:
        keeper.send_signal(signal.SIGINT)
        try:
            keeper.wait(timeout=30)
        except subprocess.TimeoutExpired:
            keeper.kill()
            keeper.wait()
    print(f"tagwatch CLI: {'all checks passed' if not failures else f'{len(failures)} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
