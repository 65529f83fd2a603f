#!/usr/bin/env python3
"""tagwatch serve --http end to end: two readersims play schedules of reports, serve follows
them with the browser's server on, and every endpoint is asked with good and bad parameters
(tables of cases), with hostile requests (long headers, huge bodies, bad UTF-8, path tricks,
SQL in parameters), with commands with and without the token (the readersims log what reaches
them), while a client follows the event stream; /metrics is checked with `promtool check
metrics`, and serve ends cleanly on SIGTERM with a stream client still connected.

Usage: http_api_test.py TAGWATCH READERSIM ADDRESS_PREFIX WORK
ADDRESS_PREFIX is the test's block, "127.O.B"; hosts 10 and 11 the readers, 12 the server.
"""
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


TAGWATCH, READERSIM, PREFIX, WORK = sys.argv[1:5]
NORTH, SOUTH, SERVER = f"{PREFIX}.10", f"{PREFIX}.11", f"{PREFIX}.12"
PORT = 18091
TOKEN = "s3cret-token"


def script(name, reports):
    path = os.path.join(WORK, f"http_{name}.csv")
    with open(path, "w") as f:
        f.write("seconds,tag_id,station,rssi,state\n")
        for line in sorted(reports):
            f.write(",".join(str(v) for v in line) + "\n")
    return path


def every(tag, station, rssi, first, last, state=0):
    return [(t, tag, station, rssi, state) for t in range(first, last + 1)]


def request(method, target, body=None, headers=None, timeout=10):
    connection = http.client.HTTPConnection(SERVER, PORT, timeout=timeout)
    try:
        connection.request(method, target, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        return response.status, dict(response.getheaders()), data
    finally:
        connection.close()


def get_json(target):
    status, _, data = request("GET", target)
    return status, json.loads(data) if data else None


def raw(data, timeout=10):
    """Sends raw bytes, returns the status code of the answer (0: closed without one)."""
    with socket.create_connection((SERVER, PORT), timeout=timeout) as s:
        try:
            s.sendall(data)
        except OSError:
            pass  # the server may answer and close before all of a huge request is sent
        answer = b""
        try:
            # One answer: its head, then as many bytes as its Content-Length says.
            while True:
                end = answer.find(b"\r\n\r\n")
                if end >= 0:
                    length = [int(line.split(b":")[1]) for line in answer[:end].split(b"\r\n")
                              if line.lower().startswith(b"content-length:")]
                    if len(answer) >= end + 4 + (length[0] if length else 0):
                        break
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
    if not answer.startswith(b"HTTP/1.1 "):
        return 0
    return int(answer[9:12])


def wait_for(condition, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if condition():
                return True
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.1)
    return False


class Stream(threading.Thread):
    """Follows /api/events, keeping every event as (name, data)."""

    def __init__(self):
        super().__init__(daemon=True)
        self.events = []
        self.socket = socket.create_connection((SERVER, PORT), timeout=60)
        self.socket.sendall(b"GET /api/events HTTP/1.1\r\nHost: t\r\n\r\n")

    def run(self):
        buffer = b""
        try:
            while True:
                chunk = self.socket.recv(65536)
                if not chunk:
                    return
                buffer += chunk
                while b"\n\n" in buffer:
                    block, buffer = buffer.split(b"\n\n", 1)
                    lines = block.decode("utf-8").split("\n")
                    name = [x[7:] for x in lines if x.startswith("event: ")]
                    data = [x[6:] for x in lines if x.startswith("data: ")]
                    if name and data:
                        self.events.append((name[0], json.loads(data[0])))
        except OSError:
            return

    def has(self, name, **fields):
        return any(n == name and all(d.get(k) == v for k, v in fields.items())
                   for n, d in list(self.events))


def refused_command_lines():
    """Options serve refuses before it starts anything."""
    cases = [
        (["--http", "192.0.2.1:8080"], "needs --token-file"),
        (["--http", "127.0.0.1"], "--http: bad value"),
        (["--http", "127.0.0.1:8080", "--token-file", os.path.join(WORK, "no-such-file")],
         "cannot read"),
        (["--alert-minutes", "3"], "--alert-minutes needs --http"),
    ]
    for words, said in cases:
        run = subprocess.run([TAGWATCH, "serve", "--reader", f"{PREFIX}.99"] + words,
                             capture_output=True, text=True, timeout=20)
        check(run.returncode == 2, f"serve {words}: exit {run.returncode}, not 2")
        check(said in run.stderr, f"serve {words}: says {run.stderr!r}")


def main():
    os.makedirs(WORK, exist_ok=True)
    refused_command_lines()
    token_file = os.path.join(WORK, "http_token")
    with open(token_file, "w") as f:
        f.write(TOKEN + "\n")
    # north: two tags at station 3, one at 4; 10002 moves from 3 to 4 after 6 s.
    north = script("north", every(10001, 3, -40, 0, 120) + every(10002, 3, -45, 0, 5) +
                   every(10002, 4, -30, 6, 120) + every(10002, 3, -70, 6, 120) +
                   every(10003, 4, -50, 0, 120, state=1))
    south = script("south", every(20001, 1, -42, 0, 120))
    processes = []
    logs = {}
    for name, where, path, extra in (("north", NORTH, north, []),
                                     ("south", SOUTH, south, ["--reject-alerts"])):
        logs[name] = open(os.path.join(WORK, f"http_{name}.log"), "w+")
        processes.append(subprocess.Popen([READERSIM, "--address", where, "--script", path] +
                                          extra, stdout=logs[name], stderr=subprocess.STDOUT))
    serve_log = open(os.path.join(WORK, "http_serve.log"), "w+")
    serve = subprocess.Popen([TAGWATCH, "serve", "--reader", f"north={NORTH}", "--reader",
                              f"south={SOUTH}", "--http", f"{SERVER}:{PORT}", "--token-file",
                              token_file], stdout=subprocess.DEVNULL, stderr=serve_log)
    try:
        check(wait_for(lambda: request("GET", "/api/status")[0] == 200, 10), "serve answers")
        stream = Stream()
        stream.start()
        check(wait_for(lambda: {(p["reader"], p["station"]): p["tags"]
                                for p in get_json("/api/places")[1]["places"]} ==
                       {("north", 3): 1, ("north", 4): 2, ("south", 1): 1}),
              f"places after the move: {get_json('/api/places')[1]}")
        live_endpoints()
        bad_parameters()
        hostile_requests()
        commands(logs)
        check(wait_for(lambda: stream.has("link", reader="north", logged_in=True)),
              "the stream tells the logins")
        check(wait_for(lambda: stream.has("place", event="move", tag_id=10002, station=4,
                                          from_station=3)), "the stream tells the move")
        check(wait_for(lambda: stream.has("tag", tag_id=20001, reader="south")),
              "the stream tells tag rows")
        metrics()
        serve.send_signal(signal.SIGTERM)
        check(serve.wait(timeout=15) == 0, "serve ends with exit 0 on SIGTERM")
    finally:
        for process in [serve] + processes:
            if process.poll() is None:
                process.kill()
                process.wait()
    serve_log.seek(0)
    if failures:
        print("serve said:\n" + serve_log.read())
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def live_endpoints():
    status, body = get_json("/api/status")
    check(body == {"history": False, "readers": 2, "version": body.get("version"),
                   "token_required_for_commands": True, "commands": True}, f"status {body}")
    _, body = get_json("/api/readers")
    check([(r["name"], r["address"], r["logged_in"]) for r in body["readers"]] ==
          [("north", NORTH, True), ("south", SOUTH, True)], f"readers {body}")
    check(all(r["reports"] > 0 and r["logins"] == 1 for r in body["readers"]), f"readers {body}")
    _, body = get_json("/api/tags")
    tags = {t["tag_id"]: t for t in body["tags"]}
    check(sorted(tags) == [10001, 10002, 10003, 20001], f"tags {sorted(tags)}")
    check(tags[10003]["low_battery"] is True and tags[10001]["low_battery"] is False,
          "battery in the rows")
    check(tags[10002]["station"] == 4 and tags[10002]["present"], f"moved tag {tags[10002]}")
    check(tags[10001]["rssi"] == -40 and tags[10001]["distance_cm"] > 0, f"row {tags[10001]}")
    status, body = get_json("/api/alerts")
    check(status == 200 and body == {"alerts": []}, f"alerts {body}")
    for target in ("/api/where?at=now", "/api/trail?id=1", "/api/visits?reader=north&from=-1h&to=now",
                   "/api/counts?from=-24h&to=now&step=300"):
        status, body = get_json(target)
        check(status == 409 and body["error"] == "history is off (serve without --db)",
              f"{target}: {status} {body}")
    status, headers, data = request("GET", "/")
    check(status == 200 and headers.get("Content-Type", "").startswith("text/html"),
          f"the page: {status} {headers}")
    status, headers, data = request("HEAD", "/api/tags")
    check(status == 200 and data == b"" and int(headers["Content-Length"]) > 0, "HEAD")


def bad_parameters():
    cases = [
        ("GET", "/api/tags?x=1", 400, "x"),
        ("GET", "/api/places?reader=north", 400, "reader"),
        ("GET", "/api/status?a=1&a=2", 400, "a"),
        ("GET", "/api/nothing", 404, None),
        ("GET", "/assets/none.js", 404, None),
        ("DELETE", "/api/tags", 405, None),
        ("GET", "/api/alert", 405, None),
        ("PUT", "/metrics", 405, None),
        ("POST", "/", 405, None),
    ]
    for method, target, status, parameter in cases:
        got, _, data = request(method, target)
        body = json.loads(data)
        check(got == status and "error" in body, f"{method} {target}: {got} {body}")
        if parameter:
            check(body.get("parameter") == parameter, f"{target}: {body}")


def hostile_requests():
    big_header = b"GET /api/tags HTTP/1.1\r\nHost: t\r\nX-A: " + b"a" * 100000 + b"\r\n\r\n"
    many_headers = b"GET /api/tags HTTP/1.1\r\n" + b"X-B: b\r\n" * 5000 + b"\r\n"
    huge_body = (b"POST /api/sms HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " +
                 TOKEN.encode() + b"\r\nContent-Length: 50000000\r\n\r\n" + b"{" * 200000)
    cases = [
        (big_header, 413),
        (many_headers, 413),
        (huge_body, 413),
        (b"GET /api/t\xc3\x28ags HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET /api/tags?reader=%ff%fe HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET /../../etc/passwd HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET /assets/%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET /assets/..%2fapp.js HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET //etc/passwd HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET http://example.com/ HTTP/1.1\r\nHost: t\r\n\r\n", 400),
        (b"GET /api/where?at=now&reader=north%27%3B%20DROP%20TABLE%20x%3B-- HTTP/1.1\r\n"
         b"Host: t\r\n\r\n", 409),  # history is off; the reader is never looked up
        (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 64, 400),  # TLS hello
        (b"GET /api/tags HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         400),
    ]
    for data, status in cases:
        got = raw(data)
        check(got == status, f"{data[:50]!r}...: {got}, not {status}")
    # SQL and odd texts in a command's fields are refused by their kind, never passed on.
    headers = {"Authorization": f"Bearer {TOKEN}", "Content-Type": "application/json"}
    for body, parameter in [
            ('{"reader":"north\'; DROP TABLE tags;--","station":3,"id":1,"action":"on"}', "reader"),
            ('{"reader":"north","station":"3 OR 1=1","id":1,"action":"on"}', "station"),
            ('{"reader":"north","station":3,"id":1,"action":"on","sql":"x"}', "sql")]:
        status, _, data = request("POST", "/api/alert", body.encode(), headers)
        check(status == 400 and json.loads(data).get("parameter") == parameter,
              f"{body}: {status} {data}")
    # The server is still there for everyone else.
    check(request("GET", "/api/status")[0] == 200, "serves on after the hostile requests")


def commands(logs):
    alert = {"reader": "north", "station": 3, "id": 10001, "action": "on"}
    for headers, status in [({}, 401), ({"Authorization": "Bearer wrong"}, 401),
                            ({"Authorization": f"Basic {TOKEN}"}, 401),
                            ({"Authorization": f"Bearer {TOKEN}x"}, 401)]:
        got, _, data = request("POST", "/api/alert", json.dumps(alert).encode(), headers)
        check(got == status, f"alert with {headers}: {got} {data}")
    good = {"Authorization": f"Bearer {TOKEN}", "Content-Type": "application/json"}
    cases = [
        ("/api/alert", alert, "ack", "north", "alert station 3 tag 10001 on: acknowledged"),
        ("/api/alert", {"reader": "south", "station": 1, "id": 20001, "action": "on"},
         "rejected", "south", "alert station 1 tag 20001 on: rejected"),
        ("/api/sms", {"reader": "north", "station": 3, "id": 10001, "number": 7,
                      "text": "请到前台"}, "ack", "north", 'number 7'),
        ("/api/alert", dict(alert, action="off"), "ack", "north",
         "alert station 3 tag 10001 off: acknowledged"),
    ]
    for target, body, result, reader, logged in cases:
        status, _, data = request("POST", target, json.dumps(body).encode(), good)
        answer = json.loads(data)
        check(status == 200 and answer.get("result") == result, f"{target} {body}: {answer}")
        check(wait_for(lambda: logged in open(logs[reader].name).read(), 5),
              f"{reader} readersim saw {logged!r}")
        if target == "/api/alert" and body["action"] == "on" and result == "ack":
            _, listed = get_json("/api/alerts")
            check([(a["reader"], a["station"], a["id"]) for a in listed["alerts"]] ==
                  [("north", 3, 10001)], f"running alerts {listed}")
            # Repeated every second while it runs.
            count = lambda: open(logs["north"].name).read().count("alert station 3 tag 10001 on")
            first = count()
            check(wait_for(lambda: count() >= first + 2, 5), "the alert repeats")
    check(get_json("/api/alerts")[1] == {"alerts": []}, "no alert runs after off")


def metrics():
    status, headers, data = request("GET", "/metrics")
    check(status == 200 and headers["Content-Type"].startswith("text/plain"), "metrics")
    text = data.decode()
    for line in ('tagwatch_reader_link_up{reader="north"} 1',
                 'tagwatch_reader_logins_total{reader="south"} 1',
                 'tagwatch_place_tags{reader="north",station="4"} 2',
                 'tagwatch_http_event_stream_clients 1'):
        check(line in text, f"metrics hold {line}")
    check('tagwatch_reader_frames_rejected_total{reader="north",reason="bad_checksum"} 0' in text,
          "rejected frames by reason")
    check("tagwatch_place_events_total{kind=\"move\"} 1" in text, "place events by kind")
    promtool = subprocess.run(["promtool", "check", "metrics"], input=data, capture_output=True,
                              timeout=30)
    check(promtool.returncode == 0,
          f"promtool check metrics: {promtool.stdout.decode()} {promtool.stderr.decode()}")


if __name__ == "__main__":
    sys.exit(main())
