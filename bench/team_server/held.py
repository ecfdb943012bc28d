#!/usr/bin/env python3
"""Watches the team server's process: every 0.5 s, its sockets (from
/proc/PID/fd and /proc/net/tcp) whose peer is in 127.0.1.0/24 (the silent
strangers), each dated from the first time it is seen. Prints, once the
process is gone or after SECONDS: how many such sockets were seen, the most
that were still held by the process past DEADLINE seconds (+2 s of margin),
and how many the process still held at the last look.
  held.py PID DEADLINE_SECONDS SECONDS"""
import os
import sys
import time

pid, deadline, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
first_seen = {}
worst = 0
last = 0
stop = time.monotonic() + seconds


def silent_inodes():
    peers = {}
    try:
        with open(f"/proc/{pid}/net/tcp") as table:
            next(table)
            for line in table:
                parts = line.split()
                remote, inode = parts[2], parts[9]
                address = remote.split(":")[0]
                # Little-endian hex: 127.0.1.x is xx01007F.
                if address.endswith("01007F"):
                    peers[inode] = address
    except OSError:
        return None
    held = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inode = target[8:-1]
                if inode in peers:
                    held.add(inode)
    except OSError:
        return None
    return held


while time.monotonic() < stop:
    held = silent_inodes()
    if held is None:
        break
    now = time.monotonic()
    for inode in held:
        first_seen.setdefault(inode, now)
    past = sum(1 for inode in held if now - first_seen[inode] > deadline + 2)
    worst = max(worst, past)
    last = len(held)
    time.sleep(0.5)
print(f"{len(first_seen)} {worst} {last}")
