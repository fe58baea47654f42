#!/usr/bin/env python3
"""Table and SVG plot of compare_peers.sh's results.

usage: compare_report.py RAW SVG [NOTE]
RAW holds lines "RESULT SYSTEM failover|failback MS": the route settled (MS
"none": it did not happen within the time-out), and "FIRST SYSTEM KIND MS":
the route first there, which a second table shows.
"""
import math
import random
import statistics
import sys

NAMES = {"product": "product", "networkmanager": "NetworkManager", "connman": "ConnMan",
         "product-before": "product before"}
COLOURS = {"product": "#1f77b4", "networkmanager": "#d62728", "connman": "#2ca02c",
           "product-before": "#9fb9d0"}
KINDS = [("failover", "failover: carrier loss on eth0 \u2192 outside traffic over wlan0"),
         ("failback", "failback: carrier back on eth0 \u2192 outside traffic over eth0 again")]


def load(path, tag="RESULT"):
    data = {}
    for line in open(path):
        f = line.split()
        if len(f) != 4 or f[0] != tag:
            continue
        v = None if f[3] == "none" else float(f[3])
        data.setdefault(f[1], {}).setdefault(f[2], []).append(v)
    return data


def cell(vals):
    if not vals:
        return "-"
    got = sorted(v for v in vals if v is not None)
    never = len(vals) - len(got)
    if not got:
        return "never (%d runs)" % len(vals)
    s = "%.0f / %.0f / %.0f ms" % (got[0], statistics.median(got), got[-1])
    if never:
        s += " (%d of %d never)" % (never, len(vals))
    return s + " (n=%d)" % len(got)


def table(data, systems, what=""):
    print("| measure (min / median / max) | " + " | ".join(NAMES[s] for s in systems) + " |")
    print("|---|" + "---|" * len(systems))
    for kind, title in KINDS:
        print("| %s%s | %s |" % (title.split(":")[0], what,
                                 " | ".join(cell(data.get(s, {}).get(kind, [])) for s in systems)))


def svg(data, systems, path, note):
    lo, hi = 10.0, 20000.0
    width, left, right = 900, 150, 30
    row_h, panel_gap, top = 46, 60, 40
    plot_w = width - left - right

    def x(ms):
        ms = min(max(ms, lo), hi)
        return left + plot_w * (math.log10(ms) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))

    out = []
    y = top
    rnd = random.Random(7)
    for kind, title in KINDS:
        out.append('<text x="%d" y="%d" font-size="14" font-weight="bold">%s</text>' % (left - 140, y, title))
        y += 14
        panel_top = y
        for s in systems:
            vals = data[s].get(kind, [])
            cy = y + row_h / 2
            out.append('<text x="%d" y="%.0f" font-size="13" text-anchor="end">%s</text>' % (left - 10, cy + 4, NAMES[s]))
            out.append('<line x1="%d" x2="%d" y1="%.0f" y2="%.0f" stroke="#eee"/>' % (left, width - right, cy, cy))
            got = [v for v in vals if v is not None]
            for v in got:
                out.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s" fill-opacity="0.6"/>'
                           % (x(v), cy + rnd.uniform(-row_h / 4, row_h / 4), COLOURS[s]))
            if got:
                m = statistics.median(got)
                out.append('<line x1="%.1f" x2="%.1f" y1="%.0f" y2="%.0f" stroke="black" stroke-width="2"/>'
                           % (x(m), x(m), cy - row_h / 2 + 4, cy + row_h / 2 - 4))
                out.append('<text x="%.1f" y="%.0f" font-size="11">%.0f ms</text>' % (x(m) + 4, cy - row_h / 2 + 12, m))
            never = len(vals) - len(got)
            if never:
                out.append('<text x="%d" y="%.0f" font-size="11" text-anchor="end" fill="#555">%d of %d never</text>'
                           % (width - right, cy + 4, never, len(vals)))
            y += row_h
        for t in (10, 30, 100, 300, 1000, 3000, 10000):
            out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#ccc" stroke-dasharray="2,3"/>' % (x(t), x(t), panel_top, y))
            label = "%d ms" % t if t < 1000 else "%d s" % (t // 1000)
            out.append('<text x="%.1f" y="%d" font-size="11" text-anchor="middle">%s</text>' % (x(t), y + 14, label))
        y += panel_gap
    out.append('<text x="%d" y="%d" font-size="11" fill="#555">%s</text>' % (left - 140, y - 20, note))
    head = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif">'
            '<rect width="100%%" height="100%%" fill="white"/>' % (width, y))
    with open(path, "w") as f:
        f.write(head + "\n" + "\n".join(out) + "\n</svg>\n")


def main():
    data = load(sys.argv[1])
    systems = [s for s in ("product", "networkmanager", "connman", "product-before") if s in data]
    note = sys.argv[3] if len(sys.argv) > 3 else ""
    table(data, systems, " (settled: no change for 500 ms)")
    first = load(sys.argv[1], "FIRST")
    if first:
        print()
        table(first, systems, " (first route)")
    svg(data, systems, sys.argv[2], "each dot one cut; bar: median; log scale. " + note)
    print("plot: %s" % sys.argv[2])


main()
