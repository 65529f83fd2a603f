#!/usr/bin/env python3
"""Calibration end to end: one readersim with a tunnel station (1: -40 dBm at 1 m, exponent 1.25)
and a room station (2: -35 dBm, 2.5), samples with 2 dB of normal noise, and tags held at known
distances (`--hold`): at 1, 2, 5, 10 and 20 m from each station, and one at station 3, which the
profile will not cover. `tagwatch calibrate record` collects each distance's samples into one
file, `calibrate fit` writes the profile (the fit must find the simulated curves), and `watch
--profile` must show calibrated distances near the truth with their error, the monitor's own
distance_cm unchanged, and station 3 uncalibrated. Also: files and profiles that are refused,
and a tag that is not there.

Usage: calibration_cli_test.py [--runner PROGRAM] TAGWATCH READERSIM ADDRESS_PREFIX WORK
ADDRESS_PREFIX is the test's block, "127.O.B"; host 1 is readersim's, host 2 nobody's.
With --runner (the Windows console build under Wine) only the refusals of that build are
checked: fit and --profile say they belong to the Linux build and exit 2.
"""
import argparse
import csv
import io
import json
import math
import os
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
from tagwatch_cli_test import distance_cm  # noqa: E402

TUNNEL = (1, -40.0, 1.25)
ROOM = (2, -35.0, 2.5)
DISTANCES = [1, 2, 5, 10, 20]
UNCOVERED_TAG = 93001  # held 5 m from station 3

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
    return subprocess.run(command(args.tagwatch, *words), capture_output=True, text=True,
                          timeout=timeout)


def held_tag(station, metres):
    return 90000 + 1000 * station + DISTANCES.index(metres) + 1


def hold_list():
    items = [f"{held_tag(s, d)}:{s}:{d}" for s in (TUNNEL[0], ROOM[0]) for d in DISTANCES]
    return ",".join(items + [f"{UNCOVERED_TAG}:3:5"])


def start_readersim():
    log = open(f"{args.work}/calibration-readersim.log", "w+b")
    process = subprocess.Popen(
        command(args.readersim, "--address", f"{args.prefix}.1", "--tags", "0", "--rate", "220",
                "--noise", "2", "--seed", "7",
                "--path-loss", ",".join(f"{s}:{r}:{n}" for s, r, n in (TUNNEL, ROOM)),
                "--hold", hold_list()),
        stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 30
    while time.time() < deadline:
        log.flush()
        with open(log.name, "rb") as f:
            if b"listening on" in f.read():
                return process, log
        time.sleep(0.1)
    check(False, "readersim did not start")
    return process, log


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def record_survey(calibration):
    reader = f"site-a={args.prefix}.1"
    for station, _, _ in (TUNNEL, ROOM):
        for metres in DISTANCES:
            done = tagwatch("calibrate", "record", "--reader", reader, "--station", str(station),
                            "--id", str(held_tag(station, metres)), "--metres", str(metres),
                            "--seconds", "1", "--file", calibration)
            check(done.returncode == 0, f"record {station} {metres} m: {done.returncode} "
                                        f"{done.stderr}")
            check("samples, mean" in done.stderr, f"record says what it took: {done.stderr}")
    with open(calibration) as f:
        lines = f.read().splitlines()
    check(lines[0] == "reader,station,tag_id,metres,rssi", f"one header first: {lines[0]}")
    check(lines.count(lines[0]) == 1, "the header is written once")
    rows = list(csv.DictReader(io.StringIO("\n".join(lines))))
    for row in rows:
        station, metres = int(row["station"]), float(row["metres"])
        check(row["reader"] == "site-a" and int(row["tag_id"]) == held_tag(station, metres),
              f"a sample of the tag recorded, at its station: {row}")
    per_distance = {}
    for row in rows:
        per_distance.setdefault((row["station"], row["metres"]), []).append(int(row["rssi"]))
    check(len(per_distance) == 10, f"samples at every distance: {sorted(per_distance)}")
    check(min(len(v) for v in per_distance.values()) >= 5,
          f"several samples a distance: {[len(v) for v in per_distance.values()]}")


def fit_and_check(calibration, profile):
    done = tagwatch("calibrate", "fit", "--file", calibration, "--profile", profile)
    check(done.returncode == 0, f"fit: {done.returncode} {done.stderr}")
    for station, _, _ in (TUNNEL, ROOM):
        check(f"site-a station {station}: rssi_1m " in done.stdout,
              f"fit prints station {station}: {done.stdout}")
    with open(profile) as f:
        places = json.load(f)["places"]
    check(len(places) == 2, f"two places: {places}")
    for place, (station, rssi1m, exponent) in zip(places, (TUNNEL, ROOM)):
        check(list(place) == ["reader", "station", "rssi_1m", "exponent", "spread_db", "samples",
                              "distances"], f"the profile's fields in order: {list(place)}")
        check(place["reader"] == "site-a" and place["station"] == station, f"{place}")
        check(abs(place["exponent"] - exponent) <= 0.15,
              f"station {station}: exponent {place['exponent']} against {exponent}")
        check(abs(place["rssi_1m"] - rssi1m) <= 1.5,
              f"station {station}: rssi_1m {place['rssi_1m']} against {rssi1m}")
        check(1.5 <= place["spread_db"] <= 2.8, f"station {station}: spread {place['spread_db']}")
        check(place["distances"] == 5, f"{place}")


def watch_with_profile(profile):
    done = tagwatch("watch", "--reader", f"site-a={args.prefix}.1", "--profile", profile,
                    "--format", "jsonl", "--seconds", "4")
    check(done.returncode == 0, f"watch --profile: {done.returncode} {done.stderr}")
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    check(len(lines) > 100, f"watch wrote {len(lines)} lines")
    late = {}
    for line in lines:
        check(list(line)[-3:] == ["distance_calibrated_cm", "distance_error_cm", "calibrated"],
              f"the calibrated fields come last: {list(line)}")
        check(line["distance_cm"] == distance_cm(line["rssi"]) or line["event"] != "sighting",
              f"distance_cm stays the monitor's: {line}")
        if line["tag_id"] == UNCOVERED_TAG:
            check(line["calibrated"] is False and line["distance_calibrated_cm"] is None and
                  line["distance_error_cm"] is None, f"station 3 is not calibrated: {line}")
            continue
        check(line["calibrated"] is True and line["distance_error_cm"] > 0,
              f"a calibrated place says so, with an error: {line}")
        late.setdefault(line["tag_id"], []).append(line)
    for station, _, _ in (TUNNEL, ROOM):
        for metres in DISTANCES:
            seen = late.get(held_tag(station, metres), [])[10:]  # after the smoothing settles
            if not check(seen, f"tag at station {station}, {metres} m was heard"):
                continue
            middle = statistics.median(x["distance_calibrated_cm"] for x in seen) / 100
            check(metres / 1.6 <= middle <= metres * 1.6,
                  f"station {station}, {metres} m: calibrated {middle:.2f} m")
            spread = statistics.pstdev(x["distance_calibrated_cm"] for x in seen) / 100
            raw = statistics.pstdev(distance_cm(x["rssi"]) for x in seen) / 100
            check(spread < max(0.25 * metres, 0.1),
                  f"station {station}, {metres} m: a standing tag holds still ({spread:.2f} m; "
                  f"the monitor's {raw:.2f} m)")
    # Place lines with a profile: the same columns at the end of the CSV header.
    done = tagwatch("watch", "--reader", f"site-a={args.prefix}.1", "--profile", profile,
                    "--events", "places", "--seconds", "2")
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    check(done.stdout.startswith("time,event,tag_id,reader,station,from_reader,from_station,rssi,"
                                 "distance_cm,low_battery,distance_calibrated_cm,"
                                 "distance_error_cm,calibrated\n"), f"{done.stdout[:200]}")
    arrivals = [r for r in rows if r["event"] == "arrive"]
    check(len(arrivals) == 11, f"every held tag arrives: {len(arrivals)}")
    for row in arrivals:
        covered = int(row["station"]) in (1, 2)
        check((row["calibrated"] == "1") == covered and bool(row["distance_calibrated_cm"]) ==
              covered, f"an arrival's calibration: {row}")


def refusals(work, calibration, profile):
    # A place with two distances and a flat one: both named, nothing written.
    refused = f"{work}/refused.csv"
    with open(refused, "w") as f:
        f.write("reader,station,tag_id,metres,rssi\n")
        f.writelines(f"gate,4,1,{d},{-50 - 20 * math.log10(d)}\n" for d in (1, 2) for _ in "ab")
        f.writelines(f"gate,5,1,{d},-60\n" for d in DISTANCES)
    out = f"{work}/refused.json"
    done = tagwatch("calibrate", "fit", "--file", refused, "--profile", out)
    check(done.returncode == 2 and not os.path.exists(out), f"refused fit: {done.returncode}")
    check("refused gate station 4: samples at 2 distinct distance(s)" in done.stderr and
          "refused gate station 5: exponent 0.00 is outside 1.0 to 6.0" in done.stderr,
          f"the refused places are named: {done.stderr}")
    # A bad line is named by its number.
    with open(refused, "w") as f:
        f.write("reader,station,tag_id,metres,rssi\ngate,1,1,1,-40\ngate,1,1,five,-50\n")
    done = tagwatch("calibrate", "fit", "--file", refused, "--profile", out)
    check(done.returncode == 2 and "line 3: metres must be" in done.stderr,
          f"a bad line: {done.returncode} {done.stderr}")
    # A broken profile stops watch and serve before they start.
    broken = f"{work}/broken.json"
    with open(broken, "w") as f:
        f.write('{"places": [{"reader": "site-a", "station": 1, "rssi_1m": -40, '
                '"exponent": 0.2, "spread_db": 2}]}')
    for verb in ("watch", "serve"):
        done = tagwatch(verb, "--reader", f"site-a={args.prefix}.2", "--profile", broken)
        check(done.returncode == 2 and "exponent must be 1.0 to 6.0" in done.stderr,
              f"{verb} with a broken profile: {done.returncode} {done.stderr}")
    # A tag that is not there: nothing is appended.
    before = os.path.getsize(calibration)
    done = tagwatch("calibrate", "record", "--reader", f"site-a={args.prefix}.1", "--station", "1",
                    "--id", "99999", "--metres", "3", "--seconds", "1", "--file", calibration)
    check(done.returncode == 5 and "no samples of tag 99999 at site-a station 1" in done.stderr,
          f"an absent tag: {done.returncode} {done.stderr}")
    check(os.path.getsize(calibration) == before, "nothing appended for an absent tag")


def windows_refusals(work):
    calibration = f"{work}/windows.csv"
    with open(calibration, "w") as f:
        f.write("reader,station,tag_id,metres,rssi\n")
    done = tagwatch("calibrate", "fit", "--file", calibration, "--profile", f"{work}/w.json")
    check(done.returncode == 2 and "Linux build" in done.stderr,
          f"fit refused on Windows: {done.returncode} {done.stderr}")
    done = tagwatch("watch", "--reader", f"{args.prefix}.2", "--profile", calibration)
    check(done.returncode == 2 and "Linux build" in done.stderr,
          f"--profile refused on Windows: {done.returncode} {done.stderr}")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner")
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("prefix")
    parser.add_argument("work")
    args = parser.parse_args()
    work = f"{args.work}/calibration"
    os.makedirs(work, exist_ok=True)
    if args.runner:
        windows_refusals(work)
    else:
        calibration, profile = f"{work}/survey.csv", f"{work}/site.json"
        for path in (calibration, profile):
            if os.path.exists(path):
                os.remove(path)
        process, log = start_readersim()
        try:
            record_survey(calibration)
            fit_and_check(calibration, profile)
            watch_with_profile(profile)
            refusals(work, calibration, profile)
        finally:
            stop(process)
            log.close()
    print(f"{len(failures)} failures" if failures else "all calibration checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
