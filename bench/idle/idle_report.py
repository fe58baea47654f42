#!/usr/bin/env python3
"""Side-by-side table of idle_compare.sh's lines.

usage: idle_report.py RAW WINDOW_S [NOTE]
"""
import sys

LABELS = {"product": "product (6 daemons)", "networkmanager": "NetworkManager",
          "connman": "ConnMan", "product-static": "product, static libstdc++ build",
          "product-before": "product before these changes"}
HELPERS = {"dbus"}  # the peers' bus: shown apart, not in their totals


def main():
    procs, starts = {}, {}
    for line in open(sys.argv[1]):
        f = line.split()
        if len(f) < 4 or f[0] != "IDLE":
            continue
        if f[2] == "starts_min":
            starts[f[1]] = float(f[3])
            continue
        procs.setdefault(f[1], []).append((f[2], float(f[3]), float(f[4]), int(f[5]), int(f[6])))
    order = ["product-before", "product", "product-static", "networkmanager", "connman"]
    systems = [s for s in order if s in procs] + sorted(s for s in procs if s not in order)
    total = {}
    print("Idle over %s s, online with both uplinks. %s" % (sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""))
    print()
    print("| system | CPU ms/min | wake-ups/s | process starts/min | RSS MB | PSS MB |")
    print("|---|---|---|---|---|---|")
    for s in systems:
        own = [p for p in procs[s] if p[0] not in HELPERS]
        t = (sum(p[1] for p in own), sum(p[2] for p in own), sum(p[3] for p in own), sum(p[4] for p in own))
        total[s] = t
        print("| %s | %.1f | %.2f | %.1f | %.1f | %.1f |" % (LABELS.get(s, s), t[0], t[1], starts.get(s, 0),
                                                         t[2] / 1024, t[3] / 1024))
        for p in procs[s]:
            if p[0] in HELPERS:
                print("| (its D-Bus daemon) | %.1f | %.2f | | %.1f | %.1f |" % (p[1], p[2], p[3] / 1024, p[4] / 1024))
    if "product" in total and "networkmanager" in total and total["networkmanager"][0] > 0:
        p, n = total["product"], total["networkmanager"]
        print()
        print("product / NetworkManager: CPU %.2fx, wake-ups %.2fx" % (p[0] / n[0], p[1] / n[1] if n[1] else float("inf")))
    for s in systems:
        if not s.startswith("product"):
            continue
        print()
        print("%s, per daemon:" % LABELS.get(s, s))
        print("| daemon | CPU ms/min | wake-ups/s | RSS kB | PSS kB |")
        print("|---|---|---|---|---|")
        for p in procs[s]:
            print("| %s | %.2f | %.3f | %d | %d |" % p)


main()
