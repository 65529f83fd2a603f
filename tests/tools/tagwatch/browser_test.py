#!/usr/bin/env python3
"""The site in a real browser: headless Chromium, driven through WebDriver, opens the page that
`tagwatch serve --http` serves while two readersim processes play schedules of reports, and
looks at it as a person would: the board's counts per place, a move shown on the board and in
the tag's trail, a tag that falls silent turning red in the tags table, the table's filters and
sorting, the history's answer for a past time and its chart, the commands (refused without the
token, acknowledged or rejected by the reader with it; the alert reaching readersim) and the
switch to English. Then one reader with 3000 tags reporting every second: the browser's own
clock says how soon a changed row shows and how long the page takes to answer (reported, not
held to a figure).

Usage: browser_test.py TAGWATCH READERSIM ADDRESS_PREFIX WORK [--db] [--screenshots DIR]
ADDRESS_PREFIX is the test's block, "127.O.B"; its hosts: 1 north (and the page), 2 south,
3, 5 and 6 the readers of 3000 tags, 4 gate (nobody answers there). --db gives serve a SQLite file, so the history views have answers.
The page's pictures are saved in WORK (and in DIR: the operator guide's).
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

TOKEN = "browser-test-token"
HTTP_PORT = 8080
RED = "rgb(198, 40, 40)"  # the page's red, as the monitor's offline rows
LAST = 120  # seconds the schedules run: longer than the checks take
LOAD_TAGS = 3000
LOAD_HOSTS = [3, 5, 6]
LOAD_SECONDS = 40
LOAD_CHANGE_AT = 25  # the second at which some of the 3000 tags turn low on battery

# The pictures the operator guide shows (--screenshots); the others stay in WORK.
GUIDE_PICTURES = {f"site-{view}{language}" for view in ["board", "tags", "tag", "history",
                                                         "commands"] for language in ["", "-en"]}

args = None
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def eventually(probe, seconds=15.0, step=0.2):
    """The first true value of probe() within `seconds`, else the last value."""
    deadline = time.time() + seconds
    while True:
        try:
            value = probe()
        except WebDriverException:
            value = None
        if value or time.time() > deadline:
            return value
        time.sleep(step)


def address(host):
    return f"{args.prefix}.{host}"


# --- processes ---------------------------------------------------------------------------------

class Process:
    """A program of this test, its output lines kept with the moment each arrived; ended by its
    own pid."""

    def __init__(self, name, words):
        self.name = name
        self.lines = []
        self.lock = threading.Lock()
        self.log = open(f"{args.work}/{name}.log", "w")
        self.process = subprocess.Popen(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, errors="replace")
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append((time.time(), line.rstrip("\n")))
            self.log.write(line)
            self.log.flush()

    def first(self, fragment):
        """(time, line) of the first line holding `fragment`, or None."""
        with self.lock:
            return next(((t, line) for t, line in self.lines if fragment in line), None)

    def wait_for(self, fragment, seconds=15):
        return eventually(lambda: self.first(fragment), seconds)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(timeout=5)
        self.log.close()


def write_script(name, reports):
    path = f"{args.work}/{name}.csv"
    with open(path, "w") as f:
        f.write("seconds,tag_id,station,rssi,state\n")
        for t, tag, station, rssi, state in sorted(reports, key=lambda r: r[0]):
            f.write(f"{t},{tag},{station},{rssi},{state}\n")
    return path


def every(tag, station, rssi, first, last, state=0):
    return [(t, tag, station, rssi, state) for t in range(first, last + 1)]


def readersim(name, host, script, *words):
    sim = Process(name, [args.readersim, "--address", address(host), "--script", script,
                         *words])
    check(sim.wait_for("listening on"), f"readersim {name} did not start")
    return sim


def serve(name, readers, *words):
    token_file = f"{args.work}/token"
    with open(token_file, "w") as f:
        f.write(TOKEN + "\n")
    command = [args.tagwatch, "serve"]
    for reader, host in readers:
        command += ["--reader", f"{reader}={address(host)}"]
    command += ["--http", f"{address(1)}:{HTTP_PORT}", "--token-file", token_file, *words]
    process = Process(name, command)
    check(eventually(lambda: http_ready(), 15), f"{name}: the page is not served")
    return process


def http_ready():
    import urllib.request
    try:
        with urllib.request.urlopen(f"http://{address(1)}:{HTTP_PORT}/api/status", timeout=1):
            return True
    except OSError:
        return False


# --- the browser -------------------------------------------------------------------------------

def open_browser():
    options = webdriver.ChromeOptions()
    for word in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,900",
                 "--lang=zh-CN", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-extensions"]:
        options.add_argument(word)
    options.binary_location = "/usr/bin/chromium"
    # The browser's own texts (the date and time boxes) follow its locale, as on a Chinese PC.
    service = Service("/usr/bin/chromedriver", log_path=f"{args.work}/chromedriver.log",
                      env={**os.environ, "LANG": "zh_CN.UTF-8", "LANGUAGE": "zh_CN"})
    return webdriver.Chrome(options=options, service=service)


class Page:
    def __init__(self, browser):
        self.browser = browser
        self.base = f"http://{address(1)}:{HTTP_PORT}"

    def open(self, path="/"):
        self.browser.get(self.base + path)

    def show(self, view):
        self.browser.execute_script("location.hash = arguments[0]", view)

    def js(self, script, *values):
        return self.browser.execute_script(script, *values)

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def board(self):
        """{(reader, station): count} as the tiles show them."""
        return {(tile["reader"], int(tile["station"])): int(tile["count"]) for tile in self.js(
            "return [...document.querySelectorAll('.tile')].map(t => ({reader: "
            "t.dataset.reader, station: t.dataset.station, "
            "count: t.querySelector('.count').textContent}))")}

    def reader_down(self, name):
        return self.js("const g = document.querySelector(`.reader[data-reader='${arguments[0]}']`);"
                       "return g ? g.classList.contains('down') : null", name)

    def visible_tags(self):
        return self.js("return [...document.querySelectorAll('#tag-table tbody tr')]"
                       ".filter(r => !r.hidden).map(r => Number(r.dataset.tag))")

    def row_colour(self, tag):
        return self.js("const r = document.querySelector(`#tag-table tr[data-tag='${arguments[0]}']`);"
                       "return r ? getComputedStyle(r.cells[0]).color : null", tag)

    def picture(self, name):
        folders = [args.work]
        if args.screenshots and name in GUIDE_PICTURES:
            folders.append(args.screenshots)
        for folder in folders:
            self.browser.save_screenshot(f"{folder}/{name}.png")


# --- the checks --------------------------------------------------------------------------------

# Two readers' schedules, each counted from its own login (both within one tick). north: 10002
# moves from station 1 to 2 at 11 s (two reports 10 dB stronger there), 10003 falls silent after
# 5 s (it leaves and turns red 10 s later). south answers alerts with a rejection.
NORTH = (every(10001, 1, -40, 0, LAST) + every(10002, 1, -40, 0, 9) +
         every(10002, 2, -30, 10, LAST) + every(10003, 1, -50, 0, 5) +
         every(10004, 2, -45, 0, LAST, state=1))
SOUTH = every(20001, 3, -40, 0, LAST) + every(20002, 3, -42, 0, LAST) + every(20003, 1, -44, 0,
                                                                                  LAST)
BEFORE_MOVE = {("north", 1): 3, ("north", 2): 1, ("south", 1): 1, ("south", 3): 2}
AFTER_SILENCE = {("north", 1): 1, ("north", 2): 2, ("south", 1): 1, ("south", 3): 2}


def check_board(page, started):
    page.open("/")
    page.js("window.sameDocument = true")
    seen = eventually(lambda: page.board() == BEFORE_MOVE, 10)
    check(seen, f"board before the move: {page.board()} instead of {BEFORE_MOVE}")
    page.picture("site-board-start")
    after = eventually(lambda: page.board() == AFTER_SILENCE, 30)
    check(after, f"board after the move and the silence: {page.board()} "
          f"instead of {AFTER_SILENCE} ({time.time() - started:.0f} s in)")
    check(page.js("return window.sameDocument === true"), "the page reloaded to show the changes")
    # gate never answers: its group is red and the banner names it alone.
    check(page.reader_down("north") is False and page.reader_down("south") is False,
          "a reader whose link is up is shown down")
    check(page.reader_down("gate") is True, "the reader that never logged in is not shown down")
    banner = page.text("readers-down")
    check("gate" in banner and "north" not in banner and "south" not in banner,
          f"the banner of readers down says {banner!r}")
    page.picture("site-board")


def check_tags(page):
    page.show("#tags")
    # The row of a tag that keeps reporting is the same element before and after updates: the
    # table changes rows, it does not redraw them.
    page.js("window.keptRow = document.querySelector(`#tag-table tr[data-tag='10001']`)")
    check(eventually(lambda: page.row_colour(10003) == RED, 20),
          f"the silent tag 10003 is not red: {page.row_colour(10003)}")
    check(page.row_colour(10001) != RED, "a reporting tag is red")
    time.sleep(1.5)
    check(page.js("return window.keptRow === document.querySelector("
                  "`#tag-table tr[data-tag='10001']`) && window.keptRow.isConnected"),
          "the row of a reporting tag was redrawn")
    battery = page.js("return document.querySelector(`#tag-table tr[data-tag='10004']`)"
                      ".cells[3].textContent")
    check(battery == "低", f"tag 10004's battery shows {battery!r}, not 低")
    page.picture("site-tags")

    # Filters and sorting, as a table of cases: (filters, header clicks, rows in order).
    cases = [
        ({"filter-reader": "south"}, [], [20001, 20002, 20003]),
        ({"filter-reader": "south", "filter-station": "3"}, [], [20001, 20002]),
        ({"filter-id": "1000"}, ["tag_id"], [10004, 10003, 10002, 10001]),
        ({"filter-id": "1000"}, ["tag_id", "tag_id"], [10001, 10002, 10003, 10004]),
        ({"filter-station": "1"}, ["rssi"], [20003, 10001, 10003]),
        ({"filter-id": "999"}, [], []),
    ]
    for filters, clicks, expected in cases:
        page.js("document.getElementById('tag-filters').reset()")
        page.js("document.querySelector(`#tag-table th[data-key='tag_id']`).click();"
                "if (document.querySelector(`#tag-table th.desc`)) "
                "document.querySelector(`#tag-table th[data-key='tag_id']`).click()")
        for field, value in filters.items():
            page.js("const el = document.getElementById(arguments[0]); el.value = arguments[1];"
                    "el.dispatchEvent(new Event('input'))", field, value)
        for key in clicks:
            page.js("document.querySelector(`#tag-table th[data-key='${arguments[0]}']`).click()",
                    key)
        shown = page.visible_tags()
        check(shown == expected, f"tags with {filters} sorted by {clicks}: {shown}, "
              f"expected {expected}")
    page.js("document.getElementById('tag-filters').reset()")

    # A tile opens its place's tags.
    page.show("#board")
    page.js("document.querySelector(`.tile[data-reader='north'][data-station='2']`).click()")
    check(eventually(lambda: page.js("return location.hash") == "#tags", 3),
          "a tile does not open the tags view")
    shown = sorted(page.visible_tags())
    check(shown == [10002, 10004], f"the tile north 2 opens {shown}, not [10002, 10004]")
    page.js("document.getElementById('tag-filters').reset()")


def check_trail(page):
    page.show("#tag/10002")
    place = eventually(lambda: page.text("tag-place") == "north · 站点 2" and page.text("tag-place"))
    check(place, f"tag 10002's place shows {page.text('tag-place')!r}")
    trail = eventually(lambda: "north · 站点 2 ← north · 站点 1" in page.text("tag-trail")
                       and page.text("tag-trail"), 10)
    check(trail, f"tag 10002's trail shows no move: {page.text('tag-trail')!r}")
    # Its arrival came before the page opened: only the history knows it.
    if args.db:
        check(eventually(lambda: page.text("tag-trail-title") == "轨迹（最近 24 小时）"
                         and "到达" in page.text("tag-trail"), 10),
              f"tag 10002's trail from the history: {page.text('tag-trail-title')!r} "
              f"{page.text('tag-trail')!r}")
    page.picture("site-tag")


def check_history(page, started):
    page.show("#history")
    if not args.db:
        check(eventually(lambda: page.browser.find_element(By.ID, "history-off").is_displayed()),
              "without --db the history view does not say it is off")
        return
    # Seven seconds into the schedules: 10002 still at station 1, 10003 not yet gone.
    at = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(started + 7))
    page.js("document.getElementById('where-at').value = arguments[0];"
            "document.getElementById('where-ask').click()", at)
    rows = eventually(lambda: page.js(
        "return [...document.querySelectorAll('#where tbody tr')].map(r => "
        "[...r.cells].slice(0, 3).map(c => c.textContent).join(' '))"), 10)
    expected = {"10001 north 1", "10002 north 1", "10003 north 1", "10004 north 2",
                "20001 south 3", "20002 south 3", "20003 south 1"}
    check(rows and set(rows) == expected, f"who was where at {at}: {rows}")
    datasets = eventually(lambda: page.js(
        "const c = window.Chart && Chart.getChart(document.getElementById('counts-chart'));"
        "return c ? c.data.datasets.map(d => d.label) : null"), 10)
    check(datasets and "north · 2" in datasets, f"the chart's lines: {datasets}")
    page.picture("site-history")


def check_commands(page, north, south):
    page.show("#commands")
    page.js("sessionStorage.clear()")

    def command(reader, station, tag, button, extra=None):
        page.js("document.getElementById('command-reader').value = arguments[0];"
                "document.getElementById('command-station').value = arguments[1];"
                "document.getElementById('command-id').value = arguments[2];"
                "document.getElementById('command-result').textContent = '';",
                reader, str(station), str(tag))
        for field, value in (extra or {}).items():
            page.js("document.getElementById(arguments[0]).value = arguments[1]", field, value)
        page.js("document.getElementById(arguments[0]).click()", button)
        return eventually(lambda: page.text("command-result") not in ("", "正在发送…")
                          and page.text("command-result"), 10)

    eventually(lambda: page.js("return document.getElementById('command-reader').options.length")
               == 3)
    # Without the token: refused by the service, nothing reaches the reader.
    result = command("north", 1, 10001, "alert-on")
    check(result == "命令被拒绝：口令无效或未填写", f"an alert without the token: {result!r}")
    time.sleep(1)
    check(north.first("alert station 1 tag 10001") is None,
          "an alert without the token reached readersim")
    page.picture("site-commands-refused")

    page.js("document.getElementById('token').value = arguments[0];"
            "document.getElementById('token-save').click()", TOKEN)
    check(page.js("return sessionStorage.getItem('tagwatch.token')") == TOKEN,
          "the typed token is not kept for the tab")
    cases = [  # (reader, station, tag, button, extra fields, page's answer, readersim, its log)
        ("north", 1, 10001, "alert-on", None, "读卡器已确认", north,
         "alert station 1 tag 10001 on: acknowledged"),
        ("south", 3, 20001, "alert-on", None, "读卡器拒绝了命令", south,
         "alert station 3 tag 20001 on: rejected"),
        ("north", 2, 10004, "sms-send", {"sms-number": "7", "sms-text": "请到前台"},
         "读卡器已确认", north, 'number 7'),
    ]
    for reader, station, tag, button, extra, answer, sim, logged in cases:
        result = command(reader, station, tag, button, extra)
        check(result == answer, f"{button} to {reader} {station} {tag}: {result!r}, not {answer}")
        check(sim.wait_for(logged, 5), f"{button} to {reader} {tag}: readersim logged no "
              f"{logged!r}")
    listed = eventually(lambda: page.js(
        "return [...document.querySelectorAll('#alerts tbody tr')].map(r => r.cells[2]"
        ".textContent)").count("10001") == 1, 5)
    check(listed, "the running alert of 10001 is not listed")
    # The alert repeats every second until stopped.
    time.sleep(2.5)
    with north.lock:
        repeats = sum("alert station 1 tag 10001 on" in line for _, line in north.lines)
    check(repeats >= 3, f"the alert of 10001 reached readersim {repeats} times in 2.5 s")
    page.picture("site-commands")
    result = command("north", 1, 10001, "alert-off")
    check(result == "读卡器已确认", f"alert off: {result!r}")
    check(north.wait_for("alert station 1 tag 10001 off", 5), "alert off did not reach readersim")
    check(eventually(lambda: not page.js(
        "return document.querySelectorAll('#alerts tbody tr').length"), 6),
        "the stopped alert is still listed")


def check_english(page):
    page.show("#board")
    page.js("document.getElementById('language').click()")
    check(page.text("nav-board") == "Board", f"the switch shows {page.text('nav-board')!r}")
    check("lang=en" in page.js("return location.search"), "the switch is not kept in the address")
    tiles = page.js("return [...document.querySelectorAll('.tile .station')]"
                    ".map(s => s.textContent)")
    check(tiles and all(text.startswith("Station ") for text in tiles), f"tiles show {tiles}")
    page.picture("site-board-en")
    page.open("/?lang=en#tags")
    check(eventually(lambda: "Showing" in page.text("tag-counts")),
          f"the English page's table says {page.text('tag-counts')!r}")
    page.picture("site-tags-en")
    for view, name in [("#tag/10002", "site-tag-en"), ("#history", "site-history-en"),
                       ("#commands", "site-commands-en")]:
        page.show(view)
        time.sleep(1.5)  # the trail, the chart, the running alerts
        page.picture(name)
    page.open("/#board")


def functional(page):
    north = readersim("north", 1, write_script("north", NORTH))
    south = readersim("south", 2, write_script("south", SOUTH), "--reject-alerts")
    words = ["--db", f"{args.work}/site.db"] if args.db else []
    if os.path.exists(f"{args.work}/site.db"):
        os.remove(f"{args.work}/site.db")
    service = serve("serve", [("north", 1), ("south", 2), ("gate", 4)], *words)
    try:
        started = north.wait_for("script:")
        check(started, "readersim north did not start its script")
        started = started[0] if started else time.time()
        check_board(page, started)
        check_tags(page)
        check_trail(page)
        check_history(page, started)
        check_commands(page, north, south)
        check_english(page)
    finally:
        service.stop()
        north.stop()
        south.stop()


def load(page):
    """3000 tags, each reporting every second from three readers (a reader's table holds 1000, as
    the monitor's); at LOAD_CHANGE_AT twenty of them turn low on battery. The page's time from
    report to row is read from the browser's clock."""
    changed = list(range(30001, 30001 + LOAD_TAGS, LOAD_TAGS // 20))
    sims = []
    per_reader = LOAD_TAGS // len(LOAD_HOSTS)
    for k, host in enumerate(LOAD_HOSTS):
        reports = []
        for t in range(LOAD_SECONDS + 1):
            for i in range(per_reader):
                tag = 30001 + k * per_reader + i
                low = t >= LOAD_CHANGE_AT and tag in changed
                reports.append((t, tag, 1 + i % 8, -40 - i % 40, 1 if low else 0))
        sims.append(readersim(f"load{k + 1}", host, write_script(f"load{k + 1}", reports)))
    service = serve("serve-load", [(f"load{k + 1}", host) for k, host in enumerate(LOAD_HOSTS)])
    try:
        page.open("/#tags")
        began = sims[0].wait_for("script:")
        check(began, "readersim load did not start its script")
        rows = eventually(lambda: page.js(
            "return document.querySelectorAll('#tag-table tbody tr').length") >= LOAD_TAGS, 20)
        check(rows, "the table did not fill with 3000 tags")
        # Watch the battery cells of the tags that change, and how late the page's timers run.
        page.js("""
            window.shownAt = {};
            const watched = new Set(arguments[0].map(String));
            new MutationObserver((records) => {
              const now = Date.now();
              for (const r of records) {
                const tr = r.target.parentElement?.closest?.('tr') || r.target.closest?.('tr');
                if (tr && watched.has(tr.dataset.tag) && tr.cells[3].textContent === '低'
                    && !(tr.dataset.tag in window.shownAt)) window.shownAt[tr.dataset.tag] = now;
              }
            }).observe(document.querySelector('#tag-table tbody'),
                       {subtree: true, childList: true, characterData: true});
            window.lateness = [];
            let expected = performance.now() + 100;
            window.probe = setInterval(() => {
              const now = performance.now();
              window.lateness.push(now - expected);
              expected = now + 100;
            }, 100);
            window.tagTableTiming.delays.length = 0;
        """, changed)
        report_time = began[0] + LOAD_CHANGE_AT if began else time.time()
        eventually(lambda: len(page.js("return window.shownAt")) == len(changed),
                   max(5, report_time - time.time() + 8))
        shown = page.js("return window.shownAt")
        check(len(shown) == len(changed), f"{len(changed) - len(shown)} of the changed rows never "
              "showed their low battery")
        delays = sorted(at / 1000 - report_time for at in shown.values())
        sort_ms = page.js("""
            const th = document.querySelector(`#tag-table th[data-key='rssi']`);
            const t0 = performance.now(); th.click(); return performance.now() - t0""")
        filter_ms = page.js("""
            const el = document.getElementById('filter-station'); el.value = '3';
            const t0 = performance.now(); el.dispatchEvent(new Event('input'));
            return performance.now() - t0""")
        lateness = sorted(page.js("clearInterval(window.probe); return window.lateness"))
        applied = sorted(page.js("return window.tagTableTiming.delays"))

        def pct(values, p):
            return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")

        print(f"measured: 3000 tags reporting once a second, {len(shown)} changed rows: report "
              f"to row shown median {pct(delays, 0.5):.2f} s, max {pct(delays, 1.0):.2f} s; "
              f"stream event to row applied median {pct(applied, 0.5):.1f} ms, 99th percentile "
              f"{pct(applied, 0.99):.1f} ms over {len(applied)} updates; 100 ms timer late by "
              f"median {pct(lateness, 0.5):.1f} ms, 99th percentile {pct(lateness, 0.99):.1f} "
              f"ms, max {pct(lateness, 1.0):.1f} ms; sorting "
              f"3000 rows {sort_ms:.0f} ms, filtering {filter_ms:.0f} ms", flush=True)
        page.picture("site-tags-3000")
    finally:
        service.stop()
        for sim in sims:
            sim.stop()


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("tagwatch")
    parser.add_argument("readersim")
    parser.add_argument("prefix")
    parser.add_argument("work")
    parser.add_argument("--db", action="store_true")
    parser.add_argument("--screenshots")
    parser.add_argument("--no-load", action="store_true", help="skip the 3000 tags")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    browser = open_browser()
    page = Page(browser)
    began = time.time()
    try:
        functional(page)
        if not args.no_load:
            load(page)
        # The page's own faults; refused commands and the stream lost while serve restarts
        # are logged by the browser too, as failed loads.
        errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"
                  and "Failed to load resource" not in entry["message"]
                  and "net::" not in entry["message"]]
        check(not errors, f"the browser's console has errors: {errors}")
    finally:
        browser.quit()
    print(f"browser test: {time.time() - began:.0f} s, {len(failures)} failures", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
