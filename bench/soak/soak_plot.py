#!/usr/bin/env python3
"""SVG plot of a soak run: RSS and open descriptors of every daemon over the changes.

  soak_plot.py DIR OUT.svg

Reads DIR/samples.csv (soak_drive.py); two panels, one line per daemon, the
x axis the change number. Plain SVG written by hand: no plotting library.
"""
import csv
import os
import sys

COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"]
W, PANEL_H, LEFT, RIGHT, TOP, GAP = 760, 170, 70, 130, 40, 50


def nice_ticks(lo, hi, n=5):
    span = hi - lo or 1
    raw = span / n
    mag = 10 ** len(str(int(raw))) / 10 if raw >= 1 else 1
    step = min((m * mag for m in (1, 2, 5, 10) if m * mag >= raw), default=raw)
    t = (lo // step) * step
    out = []
    while t <= hi:
        if t >= lo:
            out.append(t)
        t += step
    return out


def panel(rows, daemons, key, title, unit, y0, total):
    series = {d: [(int(r["change"]), int(r[f"{d}_{key}"])) for r in rows] for d in daemons}
    vals = [v for s in series.values() for _, v in s]
    lo, hi = min(vals), max(vals)
    pad = max(1, (hi - lo) * 0.08)
    lo, hi = max(0, lo - pad), hi + pad
    pw, ph = W - LEFT - RIGHT, PANEL_H
    x = lambda c: LEFT + pw * c / (total or 1)
    y = lambda v: y0 + ph - ph * (v - lo) / ((hi - lo) or 1)
    out = [f'<text x="{LEFT}" y="{y0 - 10}" font-size="14" font-weight="bold">{title}</text>',
           f'<rect x="{LEFT}" y="{y0}" width="{pw}" height="{ph}" fill="none" stroke="#999"/>']
    for t in nice_ticks(lo, hi):
        out.append(f'<line x1="{LEFT}" x2="{LEFT + pw}" y1="{y(t):.1f}" y2="{y(t):.1f}" '
                   f'stroke="#eee"/>')
        out.append(f'<text x="{LEFT - 6}" y="{y(t) + 4:.1f}" font-size="11" '
                   f'text-anchor="end">{t:g}</text>')
    for t in nice_ticks(0, total):
        out.append(f'<text x="{x(t):.1f}" y="{y0 + ph + 15}" font-size="11" '
                   f'text-anchor="middle">{t:g}</text>')
    out.append(f'<text x="14" y="{y0 + ph / 2}" font-size="11" '
               f'transform="rotate(-90 14 {y0 + ph / 2})" text-anchor="middle">{unit}</text>')
    for i, d in enumerate(daemons):
        pts = " ".join(f"{x(c):.1f},{y(v):.1f}" for c, v in series[d])
        col = COLOURS[i % len(COLOURS)]
        out.append(f'<polyline points="{pts}" fill="none" stroke="{col}" stroke-width="1.5"/>')
        ly = y0 + 14 + 26 * i
        out.append(f'<line x1="{W - RIGHT + 10}" x2="{W - RIGHT + 30}" y1="{ly - 4}" '
                   f'y2="{ly - 4}" stroke="{col}" stroke-width="2"/>')
        # Overlapping lines stay readable: the first and last value beside the name.
        out.append(f'<text x="{W - RIGHT + 35}" y="{ly}" font-size="11">{d}</text>')
        out.append(f'<text x="{W - RIGHT + 35}" y="{ly + 11}" font-size="9" fill="#555">'
                   f'{series[d][0][1]} to {series[d][-1][1]}</text>')
    return out


def main():
    d, svg = sys.argv[1], sys.argv[2]
    with open(os.path.join(d, "samples.csv")) as f:
        rows = list(csv.DictReader(f))
    daemons = [c[:-len("_alive")] for c in rows[0] if c.endswith("_alive")]
    total = int(rows[-1]["change"])
    secs = float(rows[-1]["t_s"])
    h = TOP + 2 * PANEL_H + GAP + 40
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{h}" '
           f'font-family="sans-serif">',
           f'<rect width="{W}" height="{h}" fill="white"/>',
           f'<text x="{LEFT}" y="18" font-size="13">Soak: {total} link changes in '
           f'{secs / 60:.0f} min, {len(rows)} samples (x: change number)</text>']
    out += panel(rows, daemons, "rss_kb", "RSS", "kB", TOP + 10, total)
    out += panel(rows, daemons, "fd", "Open descriptors", "descriptors",
                 TOP + 10 + PANEL_H + GAP, total)
    out.append("</svg>")
    with open(svg, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
