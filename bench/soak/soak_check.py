#!/usr/bin/env python3
"""Pass or fail of a soak run (soak_drive.py's DIR/samples.csv, DIR/changes.csv).

  soak_check.py DIR [--rss-floor-kb K | --no-rss]

Quarters are by change number. After the first quarter (the warm-up):
  - descriptors and threads of every daemon, the relay's children and the DHCP
    clients stay flat: the median of the last quarter is no higher than that
    of the second, and the lowest value of the last twentieth no higher than
    the highest of the second quarter. Short-lived ones (a relay command
    running, a socket between two time requests) move neither the median nor
    the range; one kept for good raises the median, and one first kept late
    in the run the last twentieth's floor;
  - the RSS of every daemon grows by less than 1 % (and, with --rss-floor-kb,
    by less than K kB, whichever is more) from the highest value of the second
    quarter to the lowest of the last twentieth (shown but not judged with
    --no-rss: a sanitizer build's RSS holds its quarantine and shadow memory);
  - every daemon is alive in every sample;
  - every change settled (changes.csv), and no route changed by itself.
Prints the figures (per daemon, settle times) and PASS or FAIL with reasons;
status 0 on pass.
"""
import argparse
import csv
import os
import statistics
import sys

COUNTS = ("fd", "threads")


def load(path):
    with open(path) as f:
        return list(csv.DictReader(f))


def window(rows, lo, hi, total):
    """Rows whose change number lies in (lo * total, hi * total]."""
    return [r for r in rows if lo * total < int(r["change"]) <= hi * total]


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--rss-floor-kb", type=int, default=0)
    ap.add_argument("--no-rss", action="store_true")
    a = ap.parse_args()
    samples = load(os.path.join(a.dir, "samples.csv"))
    changes = load(os.path.join(a.dir, "changes.csv"))
    problems = []
    total = int(samples[-1]["change"])
    daemons = [c[:-len("_alive")] for c in samples[0] if c.endswith("_alive")]
    q2, q4 = window(samples, 0.25, 0.5, total), window(samples, 0.75, 1.0, total)
    tail = window(samples, 0.95, 1.0, total)
    if len(tail) < 3:
        tail = samples[-3:]
    if len(q2) < 2 or len(q4) < 2:
        print(f"FAIL: too few samples ({len(samples)}) for quarters")
        return 1

    def col(rows, name):
        return [int(r[name]) for r in rows]

    def flat(name, what):
        """Judges a count; returns its cell "median q2/q4 (lowest at the end, highest)"."""
        m2, m4 = statistics.median(col(q2, name)), statistics.median(col(q4, name))
        hi2, end = max(col(q2, name)), min(col(tail, name))
        if m4 > m2:
            problems.append(f"{what}: median {m2:g} in the second quarter, {m4:g} in the last")
        if end > hi2:
            problems.append(f"{what}: at most {hi2} in the second quarter, at least {end} at the end")
        return f"{m2:g}/{m4:g} ({end}, {max(col(samples, name))})"

    print(f"{total} changes, {len(samples)} samples, {float(samples[-1]['t_s']):.0f} s")
    print(f"{'daemon':10} {'fd q2/q4 (end, max)':>20} {'threads':>14} {'RSS kB q2 max':>14} "
          f"{'end min':>8} {'growth':>7} {'CPU ms/change':>14}")
    q1_end = window(samples, 0.0, 0.25, total)[-1] if window(samples, 0.0, 0.25, total) else samples[0]
    for d in daemons:
        if min(col(samples, f"{d}_alive")) == 0:
            problems.append(f"{d} died during the run")
            continue
        cells = []
        for k in COUNTS:
            cells.append(flat(f"{d}_{k}", f"{d} {k}"))
        base = max(col(q2, f"{d}_rss_kb"))
        end = min(col(tail, f"{d}_rss_kb"))
        growth = (end - base) * 100.0 / base
        limit_kb = max(base * 0.01, a.rss_floor_kb)
        if end - base >= limit_kb and not a.no_rss:
            problems.append(f"{d} RSS: {base} kB at most in the second quarter, {end} kB at the end "
                            f"(+{growth:.2f} %, limit {limit_kb:.0f} kB)")
        span = total - int(q1_end["change"])
        cpu = (int(samples[-1][f"{d}_cpu_ms"]) - int(q1_end[f"{d}_cpu_ms"])) / span if span else 0.0
        print(f"{d:10} {cells[0]:>20} {cells[1]:>14} {base:>14} {end:>8} {growth:>+6.2f}% "
              f"{cpu:>14.2f}")
    for k in ("relay_children", "dhcp_clients"):
        print(f"{k}: median second / last quarter (lowest at the end, highest): {flat(k, k)}")

    unsettled = [c for c in changes if c["settled"] != "1"]
    drifts = [c for c in changes if c["what"] == "drift"]
    for c in unsettled:
        problems.append(f"change {c['change']} ({c['what']}) did not settle on {c['expected']}")
    if drifts:
        problems.append(f"{len(drifts)} routes changed with no change made, first at change "
                        f"{drifts[0]['change']}")
    # Settle times of the changes that moved the choice (the others settle at once).
    moved, prev = [], None
    for c in changes:
        if c["settled"] == "1" and c["what"] != "drift":
            if prev is not None and c["expected"] != prev:
                moved.append(float(c["settle_ms"]))
            prev = c["expected"]
    if moved:
        print(f"settle after a change of the choice: median {statistics.median(moved):.0f} ms, "
              f"95th {pct(moved, 95):.0f} ms, max {max(moved):.0f} ms (n={len(moved)})")
    prio = [float(c["settle_ms"]) for c in changes
            if c["what"].startswith("priorities") and c["settled"] == "1"]
    if prio:
        print(f"settle after a priority rotation: median {statistics.median(prio):.0f} ms, "
              f"max {max(prio):.0f} ms (n={len(prio)})")
    summary = os.path.join(a.dir, "summary.txt")
    if os.path.exists(summary):
        print(open(summary).read().strip().replace("\n", ", "))
    if problems:
        print("FAIL:\n  " + "\n  ".join(problems))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
