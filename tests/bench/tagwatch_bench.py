#!/usr/bin/env python3
"""tagwatch under readersim's flood, run by hand (timings belong here, not in tests):

1. lines per second that `tagwatch watch` writes to a reader that keeps up, with the
   reports readersim sent and the lines tagwatch dropped;
2. what a stalled reader of the output costs: the reader stops reading for a while during a
   flood; tagwatch's resident memory is sampled each second, the lines it dropped are read
   from its standard error, and the link must stay logged in.

Usage (only loopback, in a network namespace of its own):
  unshare -n bash -c 'ip link set lo up; python3 tests/bench/tagwatch_bench.py \
      build/native/tools/tagwatch/tagwatch build/native/tools/readersim/readersim'
"""
import re
import subprocess
import sys
import threading
import time

ADDRESS = "127.0.0.1"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def flood(readersim, count):
    return subprocess.Popen([readersim, "--address", ADDRESS, "--flood", str(count),
                             "--flood-tags", "500"], stdout=subprocess.PIPE, text=True)


def throughput(tagwatch, readersim, fmt, count):
    sim = flood(readersim, count)
    time.sleep(0.3)
    watch = subprocess.Popen([tagwatch, "watch", "--reader", ADDRESS, "--format", fmt],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = 0
    first = last = None
    done = threading.Event()

    def count_lines():
        nonlocal lines, first, last
        for _ in watch.stdout:
            now = time.perf_counter()
            first = first or now
            last = now
            lines += 1
        done.set()

    reader = threading.Thread(target=count_lines)
    reader.start()
    sim_out, _ = sim.communicate(timeout=120)
    time.sleep(1.0)
    watch.send_signal(2)
    _, err = watch.communicate(timeout=30)
    reader.join()
    summary = [l for l in sim_out.splitlines() if "sent" in l or "flood" in l][-1:]
    dropped = re.findall(rb"(\d+) lines dropped", err)
    seconds = (last - first) if first and last and last > first else float("nan")
    print(f"  {fmt:5}: {lines} lines in {seconds:.2f} s = {lines / seconds:,.0f} lines/s; "
          f"dropped by tagwatch {int(dropped[-1]) if dropped else 0}; readersim: {summary}")


def stalled(tagwatch, readersim, stall_seconds):
    watch = subprocess.Popen([tagwatch, "watch", "--reader", ADDRESS, "--format", "jsonl"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sim = subprocess.Popen([readersim, "--address", ADDRESS, "--tags", "500", "--rate", "20000"],
                           stdout=subprocess.DEVNULL)
    samples = []
    start = time.time()
    # Nobody reads tagwatch's output for stall_seconds: the pipe fills, then its queue.
    while time.time() - start < stall_seconds:
        time.sleep(1)
        samples.append(rss_kib(watch.pid))
    # Then the reader catches up.
    drained = 0
    deadline = time.time() + 3
    import os
    os.set_blocking(watch.stdout.fileno(), False)
    while time.time() < deadline:
        chunk = watch.stdout.read(1 << 16)
        drained += len(chunk or b"")
        time.sleep(0.01)
    samples.append(rss_kib(watch.pid))
    watch.send_signal(2)
    sim.send_signal(2)
    sim.wait(timeout=20)
    os.set_blocking(watch.stdout.fileno(), True)
    _, err = watch.communicate(timeout=30)
    dropped = re.findall(rb"(\d+) lines dropped", err)
    print(f"  resident memory each second while stalled (KiB): {samples[:-1]}")
    print(f"  after the reader caught up: {samples[-1]} KiB; {drained} bytes read in 3 s")
    print(f"  lines dropped while stalled: {int(dropped[-1]) if dropped else 0}")
    print(f"  link lost during the stall: {b'link lost' in err}; exit {watch.returncode}")


def main():
    tagwatch, readersim = sys.argv[1], sys.argv[2]
    print("Throughput under readersim --flood 200000 (500 tags):")
    for fmt in ("csv", "jsonl"):
        throughput(tagwatch, readersim, fmt, 200000)
    print("Stalled reader of the output (20000 reports/s for 40 s, nobody reads for 40 s):")
    stalled(tagwatch, readersim, 40)


if __name__ == "__main__":
    main()
