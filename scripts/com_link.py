#!/usr/bin/env python3
"""Joins two COM ports with a null-modem line, runs a command, and takes the line away again.

    com_link.py --dir DIR --pair A B -- COMMAND [ARG...]

DIR/comA and DIR/comB become links to two pseudo-terminals (links there before are put back
afterwards), and every byte written to one arrives at the other, in order, with back-pressure:
a side that nobody reads fills up and then holds the writer back, as a real line with a full
receiver would. DIR is a Wine prefix's
dosdevices folder (scripts/wine-com.sh passes it), where the links make COMA and COMB, or the
folder the POSIX serial half reads from TAGMON_COM_DIR. The command runs with
TAGMON_COM_PAIR=A,B and TAGMON_COM_DIR=DIR; its exit status is returned.
"""
import argparse
import errno
import os
import select
import signal
import subprocess
import sys
import tty

# Bytes held between the two sides before a silent receiver holds the writer back.
HELD_MAX = 4096

# Makes a line end the controlling terminal of a session of its own and waits to be ended. A
# daemon that opens a terminal which is nobody's controlling terminal acquires it (Wine's
# wineserver does, opening COM ports for its programs), and then gets a hang-up signal when the
# line goes away; taken already, the line can no longer be acquired.
HOLDER = """
import os, sys
os.open(sys.argv[1], os.O_RDWR)
print("ready", flush=True)
sys.stdin.read()
"""


def open_end():
    controller, line = os.openpty()
    # The line end stays open here, so the controlling end never reads EIO while no program
    # has the port; raw so that no byte is translated on the way.
    tty.setraw(line)
    os.set_blocking(controller, False)
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, os.ttyname(line)],
                              start_new_session=True, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    holder.stdout.readline()
    return controller, line, holder


def link(folder, number, target):
    """Links comNUMBER to target; returns the path and what it linked to before (or None)."""
    path = os.path.join(folder, "com%d" % number)
    before = os.readlink(path) if os.path.islink(path) else None
    if os.path.lexists(path):
        os.unlink(path)
    os.symlink(target, path)
    return path, before


def carry(source, target, held):
    """One step of one direction: read what fits, write what the other side takes."""
    moved = False
    if len(held) < HELD_MAX:
        try:
            chunk = os.read(source, HELD_MAX - len(held))
            held.extend(chunk)
            moved = bool(chunk)
        except OSError as error:
            if error.errno not in (errno.EAGAIN, errno.EIO):
                raise
    if held:
        try:
            put = os.write(target, held)
            del held[:put]
            moved = moved or put > 0
        except OSError as error:
            if error.errno not in (errno.EAGAIN, errno.EIO):
                raise
    return moved


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--pair", nargs=2, type=int, required=True, metavar=("A", "B"))
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")

    os.makedirs(args.dir, exist_ok=True)
    ends = [open_end(), open_end()]
    links = [link(args.dir, number, os.ttyname(line))
             for number, (_, line, _) in zip(args.pair, ends)]
    env = dict(os.environ, TAGMON_COM_PAIR="%d,%d" % tuple(args.pair), TAGMON_COM_DIR=args.dir)
    child = subprocess.Popen(command, env=env)

    def stop(signum, _frame):
        child.send_signal(signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    (a, _, _), (b, _, _) = ends
    a_to_b, b_to_a = bytearray(), bytearray()
    try:
        while child.poll() is None:
            readable = [fd for fd, held in ((a, a_to_b), (b, b_to_a)) if len(held) < HELD_MAX]
            writable = [fd for fd, held in ((b, a_to_b), (a, b_to_a)) if held]
            select.select(readable, writable, [], 0.05)
            while carry(a, b, a_to_b) | carry(b, a, b_to_a):
                pass
    finally:
        # Wine's own links (com1 to /dev/ttyS0 and the like) come back as they were.
        for path, before in links:
            if os.path.islink(path):
                os.unlink(path)
            if before is not None:
                os.symlink(before, path)
        for _, _, holder in ends:
            holder.stdin.close()
            holder.wait()
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
