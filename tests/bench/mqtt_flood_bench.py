#!/usr/bin/env python3
"""tagwatch serve under a two-reader flood, with and without --mqtt, run by hand (timings
belong here, not in tests). Rounds take turns, medians shown. For each: the reports delivered
to serve per second and serve's CPU (all its threads) per report; with --mqtt also the place
events that reached a subscriber of PREFIX/events (all of those published, and per second
between the first and the last), the messages serve dropped and the most its outbox held.
Then the ratio of the delivered rates, with MQTT to without (aim: at least 0.8), and of the CPU
per report.

The broker (Debian's Mosquitto) is started here on 127.0.0.1, a port of its own, and the
subscriber is mosquitto_sub; both, and the readersim floods, share the machine's cores with
serve.

Usage (only loopback, in a network namespace of its own; scripts/bench-mqtt.sh does that):
  mqtt_flood_bench.py TAGWATCH READERSIM WORK [REPORTS [ROUNDS]]
REPORTS per reader (default 300000), ROUNDS per mode (default 5).
"""
import re
import signal
import socket
import statistics
import subprocess
import sys
import time

# The import below would leave compiled bytecode in the source tree.
sys.dont_write_bytecode = True
import places_flood_bench as flood  # noqa: E402

BROKER = "127.0.0.1"
PREFIX = "bench"


def start_broker(work):
    with socket.socket() as s:
        s.bind((BROKER, 0))
        port = s.getsockname()[1]
    config = f"{work}/mosquitto-bench.conf"
    with open(config, "w") as f:
        f.write(f"listener {port} {BROKER}\nuser root\nallow_anonymous true\npersistence false\n")
    broker = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection((BROKER, port), timeout=0.5).close()
            return broker, port
        except OSError:
            time.sleep(0.05)
    sys.exit("mosquitto did not start")


def one_round(tagwatch, readersim, work, port, reports):
    udp_before = flood.udp_counters()
    sims = []
    for name, address, seed in flood.READERS:
        log = f"{work}/mqtt-flood-{name}.log"
        with open(log, "wb") as out:
            sims.append((log, subprocess.Popen(
                [readersim, "--address", address, "--flood", str(reports), "--flood-tags",
                 str(flood.FLOOD_TAGS), "--seed", str(seed)], stdout=out,
                stderr=subprocess.STDOUT)))
        if not flood.wait_for(log, rb"waiting for a login", 10):
            sys.exit(f"readersim on {address} did not start")
    words = ["serve"]
    for name, address, _ in flood.READERS:
        words += ["--reader", f"{name}={address}"]
    subscriber = None
    events_path = f"{work}/mqtt-flood-events.txt"
    if port:
        words += ["--mqtt", f"mqtt://{BROKER}:{port}", "--mqtt-prefix", PREFIX]
        with open(events_path, "wb") as out:
            subscriber = subprocess.Popen(
                ["mosquitto_sub", "-h", BROKER, "-p", str(port), "-q", "1", "-t",
                 f"{PREFIX}/events", "-F", "%U"], stdout=out, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    err_path = f"{work}/mqtt-flood-serve.err"
    with open(err_path, "w+b") as err:
        serve = subprocess.Popen([tagwatch] + words, stdout=subprocess.DEVNULL, stderr=err)
        sent = 0
        seconds = 0.0
        for log, sim in sims:
            sim.wait(timeout=300)
            done = flood.wait_for(log, rb"sent (\d+) datagrams .* in ([\d.]+) s", 5)
            sent += int(done[1])
            seconds = max(seconds, float(done[2]))
        time.sleep(0.5)
        cpu = flood.cpu_seconds(serve.pid)
        udp_after = flood.udp_counters()
        serve.send_signal(signal.SIGINT)
        serve.wait(timeout=30)
        err.seek(0)
        said = err.read()
    socket_drops = udp_after["InErrors"] - udp_before["InErrors"]
    delivered = sent - socket_drops
    result = {"rate": delivered / seconds, "cpu_ns": cpu * 1e9 / delivered}
    if subscriber:
        summary = re.search(rb"(\d+) messages published, (\d+) dropped, (\d+) left unsent; "
                            rb"the outbox held at most (\d+) of (\d+)", said)
        if not summary:
            sys.exit(f"serve did not sum up: {said!r}")
        time.sleep(0.5)
        subscriber.send_signal(signal.SIGTERM)
        subscriber.wait(timeout=10)
        with open(events_path) as f:
            stamps = [float(line) for line in f if line.strip()]
        span = stamps[-1] - stamps[0] if len(stamps) > 1 else 0
        result.update({"events": len(stamps), "events_per_s": len(stamps) / span if span else 0,
                       "published": int(summary[1]), "dropped": int(summary[2]),
                       "peak": int(summary[4]), "capacity": int(summary[5])})
    return result


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    tagwatch, readersim, work = sys.argv[1:4]
    reports = int(sys.argv[4]) if len(sys.argv) > 4 else 300000
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    broker, port = start_broker(work)
    try:
        modes = {"serve": 0, "serve --mqtt": port}
        results = {mode: [] for mode in modes}
        one_round(tagwatch, readersim, work, port, reports)
        for _ in range(rounds):
            for mode, mode_port in modes.items():
                results[mode].append(one_round(tagwatch, readersim, work, mode_port, reports))
    finally:
        broker.send_signal(signal.SIGTERM)
        broker.wait(timeout=10)

    def median(mode, key):
        return statistics.median(r[key] for r in results[mode])

    print(f"Two readersim floods at once, {reports} reports each over {flood.FLOOD_TAGS} tags, "
          f"into one tagwatch serve; {rounds} rounds, medians:")
    print(f"| {'':12} | {'delivered/s':>11} | {'CPU ns/report':>13} |")
    print(f"|{'-' * 14}|{'-' * 13}|{'-' * 15}|")
    for mode in modes:
        print(f"| {mode:12} | {median(mode, 'rate'):11,.0f} | {median(mode, 'cpu_ns'):13,.0f} |")
    mqtt = "serve --mqtt"
    print(f"Reports per second, with MQTT / without: "
          f"{median(mqtt, 'rate') / median('serve', 'rate'):.2f} (aim: at least 0.80)")
    print(f"CPU per report, with MQTT / without: "
          f"{median(mqtt, 'cpu_ns') / median('serve', 'cpu_ns'):.2f}")
    print(f"Place events reaching the subscriber: {median(mqtt, 'events'):,.0f} a round, "
          f"{median(mqtt, 'events_per_s'):,.0f} per second; messages published "
          f"{median(mqtt, 'published'):,.0f}, dropped {max(r['dropped'] for r in results[mqtt])}"
          f" (worst round); the outbox held at most "
          f"{max(r['peak'] for r in results[mqtt])} of {results[mqtt][0]['capacity']}")


if __name__ == "__main__":
    main()
