#!/usr/bin/env python3
"""Time lines of trace_one.sh: for every carrier change, the kernel's events
and linkmgr's and the relay's process starts, signals and sleeps, in ms from
the change, until the route settled (the probe's first figure) plus 300 ms."""
import datetime
import re
import sys

out = sys.argv[1]
marks = []
results = []
for line in open(f"{out}/marks"):
    f = line.split()
    if f[0] == "MARK":
        marks.append((float(f[1]), f[2] + " " + f[3]))
    elif f[0] == "RESULT":
        results.append(f[2])

events = []
for line in open(f"{out}/monitor", errors="replace"):
    m = re.match(r"\[(\S+)\]\s*(.*)", line)
    if not m:
        continue
    t = datetime.datetime.fromisoformat(m.group(1)).timestamp()
    text = m.group(2)
    if "ff00::" in text or "fe80::" in text or "inet6" in text or "ipv6" in text.lower():
        continue
    events.append((t, "kernel  " + text[:110]))
for line in open(f"{out}/strace", errors="replace"):
    m = re.match(r"(\d+)\s+(\d+\.\d+)\s+(.*)", line)
    if not m:
        continue
    pid, t, text = m.group(1), float(m.group(2)), m.group(3)
    if text.startswith("execve("):
        a = re.findall(r'"([^"]*)"', text)
        text = "exec " + " ".join(a[1:8]) if len(a) > 1 else text
    elif "nanosleep" in text:
        s = re.search(r"tv_sec=(\d+), tv_nsec=(\d+)", text)
        if not s or "resumed" in text:
            continue
        text = "sleep %d ms" % (int(s.group(1)) * 1000 + int(s.group(2)) // 1000000)
    elif text.startswith("kill("):
        text = text.split("=")[0]
    elif text.startswith("sendto("):
        r = re.search(r'"([^"]*)"', text)
        if not r or not re.match(r"[A-Za-z]", r.group(1)):
            continue
        text = "relay " + r.group(1)[:70]
    else:
        continue
    events.append((t, "pid %-6s %s" % (pid, text)))
events.sort()

for i, (t0, what) in enumerate(marks):
    res = results[i] if i < len(results) else "?"
    try:
        end = float(res) + 300
    except ValueError:
        end = 3000
    print(f"== {what}: route settled after {res} ms")
    for t, text in events:
        dt = (t - t0) * 1000
        if -5 <= dt <= end:
            print(f"  {dt:8.1f}  {text}")
