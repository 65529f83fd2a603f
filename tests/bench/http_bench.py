#!/usr/bin/env python3
"""The browser's server under load, run by hand (timings belong here, not in tests): two
readersim floods at once into `tagwatch serve`, without --http and with --http and 200 clients
on the event stream, rounds taking turns. For each: the reports lost in the sockets (InErrors of
/proc/net/snmp in the namespace, which only this run uses) against those sent; with --http, the
delay from a report to its event at the clients (a probe reader of this script's own reports a
new tag every 20 ms, each of which arrives at once; every client times every probe's arrive
event; the 50th, 99th percentile and the worst), the clients dropped and serve's memory (VmRSS)
at the start, at its highest and at the end of the flood.

Usage (only loopback, in a network namespace of its own; scripts/bench-http.sh does that):
  http_bench.py TAGWATCH READERSIM WORK [REPORTS [CLIENTS [ROUNDS]]]
REPORTS per reader (default 300000), CLIENTS on the stream (default 200), ROUNDS per mode (3).
"""
import os
import re
import selectors
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

READERS = [("north", "127.0.0.1", 1), ("south", "127.0.0.2", 2)]
PROBE = ("probe", "127.0.0.3")
SERVER = ("127.0.0.9", 18080)
FLOOD_TAGS = 500
PROBE_FIRST_ID = 900000
PROBE_EVERY = 0.02


def udp_counters():
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    return dict(zip(rows[0][1:], map(int, rows[1][1:])))


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read())[1])


def wait_for(path, pattern, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(path, "rb") as f:
            found = re.search(pattern, f.read())
        if found:
            return found
        time.sleep(0.02)
    return None


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(message_type, payload):
    body = struct.pack(">H", len(payload)) + payload
    crc = crc16(body)
    return b"QKRF" + bytes([0, message_type, crc >> 8, crc & 0xFF]) + body


class Probe(threading.Thread):
    """A reader of its own: answers the login and heartbeats, then reports a new tag every
    PROBE_EVERY seconds at station 1, keeping when each was sent."""

    def __init__(self):
        super().__init__(daemon=True)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((PROBE[1], 4099))
        self.socket.settimeout(0.005)
        self.sent = {}
        self.running = True
        self.reporting = False

    def run(self):
        peer = None
        next_id = PROBE_FIRST_ID
        next_report = 0.0
        while self.running:
            try:
                data, peer = self.socket.recvfrom(2048)
                if len(data) >= 10 and data[5] == 1:
                    self.socket.sendto(frame(2, b"\x00\x00"), peer)
                elif len(data) >= 10 and data[5] == 4:
                    self.socket.sendto(frame(5, b"\x00\x00"), peer)
            except socket.timeout:
                pass
            now = time.monotonic()
            if peer and self.reporting and now >= next_report:
                payload = bytes([1]) + struct.pack(">I", next_id) + bytes([0, 256 - 45])
                self.sent[next_id] = time.monotonic()
                self.socket.sendto(frame(3, payload), peer)
                next_id += 1
                next_report = now + PROBE_EVERY


class Clients(threading.Thread):
    """CLIENTS connections on /api/events in one loop; each probe arrive they see is timed."""

    def __init__(self, count):
        super().__init__(daemon=True)
        self.selector = selectors.DefaultSelector()
        self.seen = []  # (tag id, monotonic time)
        self.closed = 0
        self.running = True
        pattern = rb'"event":"arrive"[^\n]*?"tag_id":(9\d{5})'
        self.arrive = re.compile(pattern)
        for _ in range(count):
            s = socket.create_connection(SERVER)
            s.sendall(b"GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n")
            s.setblocking(False)
            self.selector.register(s, selectors.EVENT_READ, [b""])

    def run(self):
        while self.running:
            for key, _ in self.selector.select(timeout=0.1):
                try:
                    chunk = key.fileobj.recv(1 << 20)
                except OSError:
                    chunk = b""
                now = time.monotonic()
                if not chunk:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.closed += 1
                    continue
                # Whole events only: a match never straddles two reads.
                data = key.data[0] + chunk
                cut = data.rfind(b"\n\n") + 2
                key.data[0] = data[cut:]
                for found in self.arrive.finditer(data, 0, cut):
                    self.seen.append((int(found[1]), now))

    def stop(self):
        self.running = False
        self.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()


def one_round(tagwatch, readersim, work, http, reports, clients_wanted):
    words = ["serve"]
    for name, address, _ in READERS:
        words += ["--reader", f"{name}={address}"]
    probe = None
    if http:
        words += ["--reader", f"{PROBE[0]}={PROBE[1]}", "--http", f"{SERVER[0]}:{SERVER[1]}"]
        probe = Probe()
        probe.start()
    err = open(f"{work}/http-bench-serve.err", "w+b")
    serve = subprocess.Popen([tagwatch] + words, stdout=subprocess.DEVNULL, stderr=err)
    clients = None
    if http:
        if not wait_for(err.name, rb"probe: logged in", 10):
            sys.exit("serve did not log in to the probe")
        clients = Clients(clients_wanted)
        clients.start()
        time.sleep(1)
        probe.reporting = True
    udp_before = udp_counters()
    memory = [rss_kib(serve.pid)]
    sims = []
    for name, address, seed in READERS:
        log = f"{work}/http-bench-{name}.log"
        with open(log, "wb") as out:
            sims.append((log, subprocess.Popen(
                [readersim, "--address", address, "--flood", str(reports), "--flood-tags",
                 str(FLOOD_TAGS), "--seed", str(seed)], stdout=out, stderr=subprocess.STDOUT)))
    sent = 0
    for log, sim in sims:
        while sim.poll() is None:
            memory.append(rss_kib(serve.pid))
            time.sleep(0.2)
        done = wait_for(log, rb"sent (\d+) datagrams", 5)
        sent += int(done[1])
    time.sleep(1)
    memory.append(rss_kib(serve.pid))
    udp_after = udp_counters()
    result = {"sent": sent, "lost": udp_after["InErrors"] - udp_before["InErrors"],
              "memory": (memory[0], max(memory), memory[-1])}
    if http:
        probe.reporting = False
        time.sleep(0.5)
        clients.stop()
        probe.running = False
        probe.join()
        delays = [(t - probe.sent[tag]) * 1000 for tag, t in clients.seen if tag in probe.sent]
        result.update(delays=sorted(delays), probes=len(probe.sent), closed=clients.closed,
                      clients=clients_wanted)
    serve.send_signal(signal.SIGTERM)
    serve.wait(timeout=30)
    return result


def percentile(values, p):
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def main():
    tagwatch, readersim, work = sys.argv[1:4]
    reports = int(sys.argv[4]) if len(sys.argv) > 4 else 300000
    clients = int(sys.argv[5]) if len(sys.argv) > 5 else 200
    rounds = int(sys.argv[6]) if len(sys.argv) > 6 else 3
    os.makedirs(work, exist_ok=True)
    results = {False: [], True: []}
    for _ in range(rounds):
        for http in (False, True):
            results[http].append(one_round(tagwatch, readersim, work, http, reports, clients))
    print(f"Two readersim floods at once, {reports} reports each over {FLOOD_TAGS} tags, into "
          f"tagwatch serve; {rounds} rounds each way:")
    for http in (False, True):
        label = f"with --http, {clients} stream clients" if http else "without --http"
        for r in results[http]:
            line = (f"  {label}: {r['sent']} sent, {r['lost']} lost in the sockets "
                    f"({100.0 * r['lost'] / r['sent']:.2f}%), serve's memory "
                    f"{r['memory'][0] // 1024}/{r['memory'][1] // 1024}/"
                    f"{r['memory'][2] // 1024} MiB (start/highest/end)")
            if http:
                d = r["delays"]
                expected = r["probes"] * r["clients"]
                line += (f"; probe events {len(d)} of {expected} seen, delay report->event "
                         f"p50 {percentile(d, 0.5):.1f} ms, p99 {percentile(d, 0.99):.1f} ms, "
                         f"worst {max(d) if d else float('nan'):.1f} ms; "
                         f"{r['closed']} clients dropped")
            print(line)
    bare = statistics.median(r["lost"] / r["sent"] for r in results[False])
    served = statistics.median(r["lost"] / r["sent"] for r in results[True])
    print(f"  median share lost: {100 * bare:.2f}% without --http, {100 * served:.2f}% with it")


if __name__ == "__main__":
    main()
