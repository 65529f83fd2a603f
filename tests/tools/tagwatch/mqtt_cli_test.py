#!/usr/bin/env python3
"""tagwatch serve publishing to a real Mosquitto, end to end. The test starts its own brokers
(a config file in the work folder, a free port on a loopback address of the test's block) and
readersim processes playing report schedules, subscribes with mosquitto_sub, and checks:

- every place event arrives on PREFIX/events, in order, as the schedules imply; the retained
  PREFIX/tags/ID of each tag is its state at the schedules' end; each reader's retained status
  is "online" while its link is up;
- a reader stopped mid-run turns "offline" (the other stays "online"), and a stopped serve
  leaves every reader "offline";
- serve killed with -9 turns its readers "offline" by the broker's last will;
- the broker stopped for a few seconds and started again: no event is lost, the links never
  stall (events keep the times the schedules give them), publishing resumes;
- bad broker URLs and options (exit 2), a broker that is not there, refuses the credentials or
  never answers (exit 3), and the right credentials accepted.

Every process is started here and ended by its own pid.

Usage: mqtt_cli_test.py [--runner PROGRAM] [--broker-down SECONDS] TAGWATCH READERSIM
                        ADDRESS_PREFIX WORK
ADDRESS_PREFIX is the test's block, "127.O.B"; hosts 1 and 2 the two-reader run, 3 and 4 the
run whose reader is stopped, 5 and 6 the broker restart, 7 a reader nobody answers for; 200
the shared broker, 201 the restarted one, 202 no broker, 203 a silent one, 204 the broker
with a password file. --broker-down (default 4) is how long the broker stays away; the
issue's 10 s is for a run by hand. Under --runner (the Windows build under Wine) only the
refusal of the broker's options is checked: the Windows console build has no broker.
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True
import places_cli_test as places  # noqa: E402
from places_cli_test import arrive, battery, check, every, leave, move, write_script  # noqa: E402

LEAVE_AFTER = places.LEAVE_AFTER
args = None


def address(host):
    return f"{args.prefix}.{host}"


def wait_for(condition, seconds, step=0.1):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


# --- the broker and its clients --------------------------------------------------------------

def free_port(host):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Broker:
    """A Mosquitto of this test on `host`, started and stopped by its own pid."""

    def __init__(self, name, host, password_file=None, persistent=False):
        self.name = name
        self.host = address(host)
        self.port = free_port(self.host)
        self.folder = f"{args.work}/{name}"
        os.makedirs(self.folder, exist_ok=True)
        lines = [f"listener {self.port} {self.host}",
                 # Root would otherwise hand the broker to a user that cannot read the folder.
                 "user root",
                 f"allow_anonymous {'false' if password_file else 'true'}",
                 f"persistence {'true' if persistent else 'false'}",
                 f"persistence_location {self.folder}/"]
        if password_file:
            lines.append(f"password_file {password_file}")
        self.config = f"{self.folder}/mosquitto.conf"
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.process = None
        self.start()

    def __repr__(self):
        return self.name

    def url(self):
        return f"mqtt://{self.host}:{self.port}"

    def answers(self):
        try:
            with socket.create_connection((self.host, self.port), timeout=0.5):
                return True
        except OSError:
            return False

    def start(self):
        self.log = open(f"{self.folder}/mosquitto.log", "ab")
        self.process = subprocess.Popen(["mosquitto", "-c", self.config], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        check(wait_for(self.answers, 10), f"broker {self.name} did not start")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Subscriber:
    """mosquitto_sub on PREFIX/# (QoS 1): every message with its retained flag, in order. With
    `session`, the broker keeps its subscription and its messages across a reconnection."""

    def __init__(self, broker, prefix, session=None):
        self.broker = broker
        self.prefix = prefix
        self.path = f"{args.work}/{prefix}.sub"
        words = ["mosquitto_sub", "-h", broker.host, "-p", str(broker.port), "-q", "1",
                 "-t", f"{prefix}/#", "-F", "%r %t %p"]
        if session:
            words += ["-c", "-i", session]
        self.out = open(self.path, "wb")
        self.process = subprocess.Popen(words, stdout=self.out, stderr=subprocess.STDOUT)
        # Subscribed once a message of its own comes back.
        probe = lambda: (publish(broker, f"{prefix}/probe", "probe") and
                         any(t == f"{prefix}/probe" for _, t, _ in self.messages()))
        check(wait_for(probe, 10, 0.3), f"{prefix}: the subscriber did not subscribe")

    def messages(self):
        """(retained, topic, payload) of every message so far."""
        with open(self.path, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
        result = []
        for line in lines:
            parts = line.split(" ", 2)
            if len(parts) == 3:
                result.append((parts[0] == "1", parts[1], parts[2]))
        return result

    def events(self):
        return [json.loads(p) for _, t, p in self.messages() if t == f"{self.prefix}/events"]

    def statuses(self, reader):
        topic = f"{self.prefix}/readers/{reader}/status"
        return [p for _, t, p in self.messages() if t == topic]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()


def publish(broker, topic, payload):
    result = subprocess.run(["mosquitto_pub", "-h", broker.host, "-p", str(broker.port), "-t",
                             topic, "-m", payload], capture_output=True, timeout=10)
    return result.returncode == 0


def retained(broker, prefix):
    """{topic: payload} of what the broker retains under PREFIX."""
    result = subprocess.run(["mosquitto_sub", "-h", broker.host, "-p", str(broker.port), "-t",
                             f"{prefix}/#", "--retained-only", "-W", "1", "-F", "%t %p"],
                            capture_output=True, timeout=20)
    kept = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        topic, _, payload = line.partition(" ")
        kept[topic] = payload
    return kept


def status_becomes(broker, prefix, reader, status, seconds):
    topic = f"{prefix}/readers/{reader}/status"
    return wait_for(lambda: retained(broker, prefix).get(topic) == status, seconds, 0.5)


class Serve:
    """tagwatch serve over `readers` ((name, host) pairs), publishing under `prefix`."""

    def __init__(self, broker, prefix, readers, *words):
        command = [args.tagwatch, "serve", "--mqtt", broker.url(), "--mqtt-prefix", prefix]
        for name, host in readers:
            command += ["--reader", f"{name}={address(host)}"]
        self.err_path = f"{args.work}/{prefix}.serve.err"
        self.err = open(self.err_path, "wb")
        self.process = subprocess.Popen(command + list(words), stdout=subprocess.DEVNULL,
                                        stderr=self.err)

    def said(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
            check(False, f"serve did not stop on {sig}: {self.said()}")
        self.err.close()
        return code


def as_rows(events):
    """Events as the rows places_cli_test compares (the same fields as watch's place lines)."""
    return [{k: e[k] for k in places.FIELDS} for e in events]


def deduplicated(events):
    """QoS 1 is at least once: a message whose acknowledgement was lost comes again."""
    seen = set()
    result = []
    for e in events:
        key = json.dumps(e, sort_keys=True)
        if key not in seen:
            seen.add(key)
            result.append(e)
    return result


def check_state(kept, prefix, tag, present, reader, station, rssi, low, what):
    topic = f"{prefix}/tags/{tag}"
    if not check(topic in kept, f"{what}: no retained state of tag {tag}: {sorted(kept)}"):
        return
    state = json.loads(kept[topic])
    expected = {"tag_id": tag, "present": present, "reader": reader, "station": station,
                "rssi": rssi, "distance_cm": places.distance_cm(rssi) if present else None,
                "low_battery": low}
    got = {k: state.get(k) for k in expected}
    check(got == expected, f"{what}: tag {tag} retained {got}, expected {expected}")
    check(state["time"][19:] != "", f"{what}: tag {tag} time without its offset: {state}")


# --- the runs --------------------------------------------------------------------------------

def test_publishing(broker):
    """Events in order, retained states at the end, statuses; then kill -9 and the wills."""
    prefix = "two"
    north = (every(101, 1, -60, 0, 8) + every(101, 2, -45, 3, 60)
             + every(102, 1, -65, 0, 6))
    south = (every(102, 1, -40, 3, 60)
             + every(103, 2, -55, 0, 3)
             + every(104, 4, -50, 0, 3) + every(104, 4, -50, 4, 60, state=1))
    expected = {
        101: [arrive(0, "north", 1, -60), move(4, "north", 2, "north", 1, -45)],
        102: [arrive(0, "north", 1, -65), move(4, "south", 1, "north", 1, -40)],
        103: [arrive(0, "south", 2, -55), leave(3 + LEAVE_AFTER, "south", 2)],
        104: [arrive(0, "south", 4, -50), battery(4, True, "south", 4, -50)],
    }
    count = sum(len(v) for v in expected.values())
    subscriber = Subscriber(broker, prefix)
    with places.Readersim("mqtt_two_north", 1, "--script", write_script("mqtt_two_north", north)), \
            places.Readersim("mqtt_two_south", 2, "--script",
                             write_script("mqtt_two_south", south)):
        start = time.time()
        serve = Serve(broker, prefix, [("north", 1), ("south", 2)], "--mqtt-interval", "1")
        wait_for(lambda: len(subscriber.events()) >= count, 30, 0.5)
        places.compare(as_rows(subscriber.events()), expected, start, "publishing",
                       places.lateness())
        kept = retained(broker, prefix)
        check_state(kept, prefix, 101, True, "north", 2, -45, False, "publishing")
        check_state(kept, prefix, 102, True, "south", 1, -40, False, "publishing")
        check_state(kept, prefix, 103, False, "south", 2, None, False, "publishing")
        check_state(kept, prefix, 104, True, "south", 4, -50, True, "publishing")
        for reader in ("north", "south"):
            check(kept.get(f"{prefix}/readers/{reader}/status") == "online",
                  f"publishing: {reader} not online: {kept}")
        # Nothing but events, states and statuses under the prefix.
        topics = {t for _, t, _ in subscriber.messages()} - {f"{prefix}/probe"}
        known = ({f"{prefix}/events"} | {f"{prefix}/tags/{t}" for t in expected}
                 | {f"{prefix}/readers/{r}/status" for r in ("north", "south")})
        check(topics == known, f"publishing: topics {sorted(topics)}")
        # Killed, serve says nothing more: the broker turns its readers offline by itself.
        code = serve.stop(signal.SIGKILL)
        check(code == -signal.SIGKILL, f"publishing: serve ended with {code}")
        for reader in ("north", "south"):
            check(status_becomes(broker, prefix, reader, "offline", 10),
                  f"publishing: {reader} still {retained(broker, prefix)} after kill -9")
    subscriber.stop()


def test_reader_stopped(broker):
    prefix = "stopped"
    north = every(201, 1, -50, 0, 60)
    south = every(301, 1, -50, 0, 60)
    subscriber = Subscriber(broker, prefix)
    with places.Readersim("mqtt_stopped_north", 3, "--script",
                          write_script("mqtt_stopped_north", north)), \
            places.Readersim("mqtt_stopped_south", 4, "--script",
                             write_script("mqtt_stopped_south", south)) as south_sim:
        serve = Serve(broker, prefix, [("north", 3), ("south", 4)])
        for reader in ("north", "south"):
            check(status_becomes(broker, prefix, reader, "online", 15),
                  f"reader stopped: {reader} never online")
        south_sim.kill()
        # The link is lost after 30 s without a frame.
        check(status_becomes(broker, prefix, "south", "offline", 45),
              f"reader stopped: south still {retained(broker, prefix)}")
        check(retained(broker, prefix).get(f"{prefix}/readers/north/status") == "online",
              "reader stopped: north went offline with south")
        events = subscriber.events()
        check([(e["event"], e["tag_id"]) for e in events if e["reader"] == "south"]
              == [("arrive", 301), ("leave", 301)], f"reader stopped: south's events {events}")
        code = serve.stop()
        check(code == 0, f"reader stopped: serve exit {code}: {serve.said()}")
        check("tagwatch: south: link lost" in serve.said(), f"reader stopped: {serve.said()}")
    # Stopped cleanly, serve says so itself.
    kept = retained(broker, prefix)
    for reader in ("north", "south"):
        check(kept.get(f"{prefix}/readers/{reader}/status") == "offline",
              f"reader stopped: after the stop {kept}")
    check(subscriber.statuses("north")[-2:] == ["online", "offline"],
          f"reader stopped: north said {subscriber.statuses('north')}")
    subscriber.stop()


def test_broker_restart():
    prefix = "restart"
    # A tag arrives every second at one reader or the other and leaves ten seconds after it
    # falls silent: events all through the broker's absence.
    tags = 14
    north = [r for k in range(tags) for r in every(500 + k, k % 4 + 1, -50, k, k + 1)]
    south = [r for k in range(tags) for r in every(600 + k, k % 4 + 1, -55, k, k + 1)]
    expected = {}
    for k in range(tags):
        expected[500 + k] = [arrive(k, "north", k % 4 + 1, -50),
                             leave(k + 1 + LEAVE_AFTER, "north", k % 4 + 1)]
        expected[600 + k] = [arrive(k, "south", k % 4 + 1, -55),
                             leave(k + 1 + LEAVE_AFTER, "south", k % 4 + 1)]
    count = sum(len(v) for v in expected.values())
    down_at = 4
    # The broker keeps the subscriber's session across its restart, so the subscriber misses
    # nothing that serve hands over again.
    with Broker("restart_broker", 201, persistent=True) as broker:
        subscriber = Subscriber(broker, prefix, session=f"{prefix}-subscriber")
        with places.Readersim("mqtt_restart_north", 5, "--script",
                              write_script("mqtt_restart_north", north)), \
                places.Readersim("mqtt_restart_south", 6, "--script",
                                 write_script("mqtt_restart_south", south)):
            start = time.time()
            serve = Serve(broker, prefix, [("north", 5), ("south", 6)])
            time.sleep(max(0.0, start + down_at - time.time()))
            broker.stop()
            time.sleep(args.broker_down)
            broker.start()
            wait_for(lambda: len(deduplicated(subscriber.events())) >= count,
                     40 + args.broker_down, 0.5)
            code = serve.stop()
            said = serve.said()
        events = deduplicated(subscriber.events())
        # Times are when the rules decided, not when published: a stalled link would show.
        places.compare(as_rows(events), expected, start, "broker restart", places.lateness())
        check(code == 0, f"broker restart: serve exit {code}: {said}")
        check("link lost" not in said, f"broker restart: a link stalled: {said}")
        check("tagwatch: mqtt: connection to " in said and " again, " in said,
              f"broker restart: loss and return untold: {said}")
        check(" 0 dropped" in said, f"broker restart: {said}")
        kept = retained(broker, prefix)
        check_state(kept, prefix, 500 + tags - 1, False, "north", (tags - 1) % 4 + 1, None,
                    False, "broker restart")
        subscriber.stop()


def run_serve(words, seconds=30):
    command = [args.runner] if args.runner else []
    result = subprocess.run(command + [args.tagwatch, "serve", "--reader", f"r={address(7)}"]
                            + words, capture_output=True, timeout=seconds)
    return result.returncode, result.stderr.decode(errors="replace")


def test_refused_options():
    cases = [
        (["--mqtt", "http://127.0.0.1"], "--mqtt: 'http://127.0.0.1' is not mqtt://HOST[:PORT]"),
        (["--mqtt", "mqtt://127.0.0.1:0"], "--mqtt: bad port '0'"),
        (["--mqtt", "mqtt://"], "--mqtt: no host"),
        (["--mqtt", "mqtt://127.0.0.1", "--mqtt-prefix", "site/#"], "--mqtt-prefix: bad prefix"),
        (["--mqtt-prefix", "site"], "--mqtt-prefix needs --mqtt"),
        (["--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", "pw"],
         "--mqtt-password-file needs --mqtt-user"),
        (["--mqtt", "mqtt://127.0.0.1", "--mqtt-user", "u", "--mqtt-password-file",
          f"{args.work}/no-such-file"], "--mqtt-password-file: cannot read"),
        (["--mqtt", "mqtt://127.0.0.1", "--mqtt-ca", f"{args.work}/no-such-file"],
         "--mqtt-ca: only for a broker reached by TLS"),
        (["--mqtt", "mqtts://127.0.0.1", "--mqtt-ca", f"{args.work}/no-such-file"],
         "--mqtt-ca: cannot read"),
    ]
    if args.runner:
        cases = [(["--mqtt", "mqtt://127.0.0.1"], "--mqtt: publishing to an MQTT broker is a "
                  "part of the Linux service"),
                 (["--mqtt-prefix", "x"], "--mqtt-prefix: publishing to an MQTT broker")]
    for words, said in cases:
        code, err = run_serve(words, 60)
        what = " ".join(words)
        check(code == 2, f"{what}: exit {code}, said {err!r}")
        check(said in err, f"{what}: said {err!r}")
        check("logging in" not in err, f"{what}: started before refusing: {err!r}")


def test_unreachable_brokers():
    # Nobody listens.
    port = free_port(address(202))
    code, err = run_serve(["--mqtt", f"mqtt://{address(202)}:{port}"])
    check(code == 3, f"no broker: exit {code}, said {err!r}")
    check(f"tagwatch: mqtt: cannot connect to {address(202)}:{port}: " in err,
          f"no broker: said {err!r}")
    # A listener that never answers.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as silent:
        silent.bind((address(203), 0))
        silent.listen(8)
        port = silent.getsockname()[1]
        started = time.time()
        code, err = run_serve(["--mqtt", f"mqtt://{address(203)}:{port}"])
        check(code == 3, f"silent broker: exit {code}, said {err!r}")
        check("no answer within 5 s" in err, f"silent broker: said {err!r}")
        check(time.time() - started < 15, "silent broker: waited too long")
    # Credentials: refused when wrong or missing, accepted when right.
    password_file = f"{args.work}/mosquitto.passwords"
    if os.path.exists(password_file):
        os.remove(password_file)
    subprocess.run(["mosquitto_passwd", "-b", "-c", password_file, "tw", "right horse"],
                   check=True, capture_output=True)
    with open(f"{args.work}/right.pw", "w") as f:
        f.write("right horse\n")
    with open(f"{args.work}/wrong.pw", "w") as f:
        f.write("wrong horse\n")
    with Broker("password_broker", 204, password_file=password_file) as broker:
        for words in (["--mqtt-user", "tw", "--mqtt-password-file", f"{args.work}/wrong.pw"],
                      ["--mqtt-user", "someone"], []):
            code, err = run_serve(["--mqtt", broker.url()] + words)
            what = f"credentials {' '.join(words)}"
            check(code == 3, f"{what}: exit {code}, said {err!r}")
            check("the broker refused the connection: Connection Refused: not authorised" in err,
                  f"{what}: said {err!r}")
        serve = Serve(broker, "credentials", [("r", 7)], "--mqtt-user", "tw",
                      "--mqtt-password-file", f"{args.work}/right.pw")
        check(wait_for(lambda: retained_with_password(broker, "credentials"), 15, 0.5),
              f"credentials: nothing published: {serve.said()}")
        code = serve.stop()
        check(code == 0, f"credentials: serve exit {code}: {serve.said()}")


def retained_with_password(broker, prefix):
    """What the password broker retains, read with the right credentials."""
    result = subprocess.run(["mosquitto_sub", "-h", broker.host, "-p", str(broker.port), "-u",
                             "tw", "-P", "right horse", "-t", f"{prefix}/#", "--retained-only",
                             "-W", "1", "-v"], capture_output=True, timeout=20)
    return f"{prefix}/readers/r/status offline" in result.stdout.decode(errors="replace")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner")
    parser.add_argument("--broker-down", type=float, default=4)
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("prefix")
    parser.add_argument("work")
    args = parser.parse_args()
    places.args = args
    if args.runner:
        places.timed(test_refused_options)
    else:
        with Broker("shared_broker", 200) as broker:
            places.run_side_by_side([(test_publishing, broker), (test_reader_stopped, broker),
                                     (test_broker_restart,), (test_refused_options,),
                                     (test_unreachable_brokers,)])
    failures = places.failures
    print(f"tagwatch mqtt: {'all checks passed' if not failures else f'{len(failures)} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
