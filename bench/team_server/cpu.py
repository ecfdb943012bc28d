#!/usr/bin/env python3
"""Where the processor time goes during a run: every 0.5 s, the CPU time of
each thread of the team server's process (by thread name: the I/O threads,
the state writer, the rest), of the other processes named, and of the whole
machine (user, nice, system, softirq, idle; the machine is shared, so this
includes whatever else runs on it). Prints it once the server process is gone
or after SECONDS.
  cpu.py SERVER_PID SECONDS [LABEL=PID ...]"""
import os
import sys
import time

server, seconds = int(sys.argv[1]), float(sys.argv[2])
others = dict(arg.split("=", 1) for arg in sys.argv[3:])
tick = os.sysconf("SC_CLK_TCK")
threads = {}  # tid -> (name, ticks)
processes = {}  # label -> ticks


def stat_fields(path):
    with open(path) as f:
        text = f.read()
    name = text[text.index("(") + 1 : text.rindex(")")]
    return name, text[text.rindex(")") + 2 :].split()


def machine():
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    # user nice system idle iowait irq softirq
    return {"utilisateur": values[0], "nice": values[1], "système": values[2], "softirq": values[6],
            "attente disque": values[4], "inactif": values[3]}


start = machine()
stop = time.monotonic() + seconds
while time.monotonic() < stop:
    try:
        for tid in os.listdir(f"/proc/{server}/task"):
            try:
                name, fields = stat_fields(f"/proc/{server}/task/{tid}/stat")
            except OSError:
                continue
            threads[tid] = (name, int(fields[11]) + int(fields[12]))
    except OSError:
        break
    for label, pid in others.items():
        try:
            _, fields = stat_fields(f"/proc/{pid}/stat")
            processes[label] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    time.sleep(0.5)
end = machine()

by_name = {}
for name, ticks in threads.values():
    total, count = by_name.get(name, (0, 0))
    by_name[name] = (total + ticks, count + 1)
parts = [f"{name} {total / tick:.1f} s ({count} fil{'s' if count > 1 else ''})"
         for name, (total, count) in sorted(by_name.items(), key=lambda item: -item[1][0])]
print("  processeur du serveur par fil : " + ", ".join(parts))
if processes:
    print("  processeur des autres : " + ", ".join(f"{label} {ticks / tick:.1f} s" for label, ticks in processes.items()))
print("  machine entière : " + ", ".join(f"{k} {(end[k] - start[k]) / tick:.1f} s" for k in start))
