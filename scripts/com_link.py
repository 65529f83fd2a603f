#!/usr/bin/env python3
"""Joins two COM ports with a null-modem line, runs a command, and takes the line away again.

    com_link.py --dir DIR --pair A B -- COMMAND [ARG...]

DIR/comA and DIR/comB become links to two pseudo-terminals, and every byte written to one
arrives at the other, in order, with back-pressure: a side that nobody reads fills up and then
holds the writer back, as a real line with a full receiver would. DIR is a Wine prefix's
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


def open_end():
    controller, line = os.openpty()
    # The line end stays open here, so the controlling end never reads EIO while no program
    # has the port; raw so that no byte is translated on the way.
    tty.setraw(line)
    os.set_blocking(controller, False)
    return controller, line


def link(folder, number, target):
    path = os.path.join(folder, "com%d" % number)
    if os.path.lexists(path):
        os.unlink(path)
    os.symlink(target, path)
    return path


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
             for number, (_, line) in zip(args.pair, ends)]
    env = dict(os.environ, TAGMON_COM_PAIR="%d,%d" % tuple(args.pair), TAGMON_COM_DIR=args.dir)
    child = subprocess.Popen(command, env=env)

    def stop(signum, _frame):
        child.send_signal(signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    (a, _), (b, _) = ends
    a_to_b, b_to_a = bytearray(), bytearray()
    try:
        while child.poll() is None:
            readable = [fd for fd, held in ((a, a_to_b), (b, b_to_a)) if len(held) < HELD_MAX]
            writable = [fd for fd, held in ((b, a_to_b), (a, b_to_a)) if held]
            select.select(readable, writable, [], 0.05)
            while carry(a, b, a_to_b) | carry(b, a, b_to_a):
                pass
    finally:
        for path in links:
            if os.path.islink(path):
                os.unlink(path)
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
