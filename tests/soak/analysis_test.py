#!/usr/bin/env python3
"""soak_check.py on made-up runs of 400 changes, a sample every 4.

  analysis_test.py PATH/TO/soak_check.py

Each case starts from a flat run and changes one thing; the table says
whether the analysis must pass it.
"""
import os
import subprocess
import sys
import tempfile

DAEMONS = ("cmdrelay", "linkmgr")
TOTAL, EVERY = 400, 4


def flat(change):
    row = {"t_s": f"{change * 0.6:.2f}", "change": change}
    for d in DAEMONS:
        row.update({f"{d}_alive": 1, f"{d}_fd": 7, f"{d}_threads": 3, f"{d}_rss_kb": 3000,
                    f"{d}_cpu_ms": change})
    row.update({"relay_children": 0, "dhcp_clients": 3, "processes": 30})
    return row


def fd_leak(row):  # one descriptor kept every 40 changes
    row["linkmgr_fd"] += row["change"] // 40


def fd_spikes(row):  # a relay connection open at every other sample
    if row["change"] % 8 == 0:
        row["linkmgr_fd"] += 2


def fd_dips_and_spikes(row):  # a socket closed now and then, a connection open at times
    row["linkmgr_fd"] += {0: -1, 3: 1}.get(row["change"] // 4 % 7, 0)


def fd_kept_late(row):  # one kept from 90 % of the run on
    row["cmdrelay_fd"] += row["change"] >= 360


def stuck_child(row):  # one child left from change 300 on
    row["relay_children"] += row["change"] >= 300


def busy_relay(row):  # a child running at a few samples only
    row["relay_children"] += row["change"] % 100 == 0


def client_lost(row):  # a DHCP client gone in the end: fewer is not growth
    row["dhcp_clients"] -= row["change"] >= 300


def extra_client(row):
    row["dhcp_clients"] += row["change"] >= 250


def rss_creep(row):  # 0.01 % a change: 1.5 % over the second half
    row["cmdrelay_rss_kb"] += row["change"] * 3 // 10


def rss_step_small(row):  # one page more from the middle on
    row["cmdrelay_rss_kb"] += 4 * (row["change"] >= 200)


def rss_warmup(row):  # grows only in the first quarter
    row["cmdrelay_rss_kb"] += min(row["change"], 100)


def died(row):
    if row["change"] >= 380:
        row["linkmgr_alive"] = 0


def thread_leak(row):
    row["cmdrelay_threads"] += row["change"] >= 320


CASES = [
    # name, sample change, change-log change, args, passes
    ("flat run", None, None, [], True),
    ("descriptor kept every 40 changes", fd_leak, None, [], False),
    ("descriptor spikes at some samples", fd_spikes, None, [], True),
    ("descriptor dips and spikes", fd_dips_and_spikes, None, [], True),
    ("descriptor kept from 90 % of the run on", fd_kept_late, None, [], False),
    ("relay child left behind", stuck_child, None, [], False),
    ("relay child at a few samples", busy_relay, None, [], True),
    ("DHCP client gone", client_lost, None, [], True),
    ("extra DHCP client", extra_client, None, [], False),
    ("thread kept", thread_leak, None, [], False),
    ("daemon died", died, None, [], False),
    ("RSS creeping 1.5 %", rss_creep, None, [], False),
    ("RSS creeping 1.5 %, under a 128 kB floor", rss_creep, None, ["--rss-floor-kb", "128"], True),
    ("RSS creeping, not judged", rss_creep, None, ["--no-rss"], True),
    ("RSS one page up", rss_step_small, None, [], True),
    ("RSS grows in the warm-up only", rss_warmup, None, [], True),
    ("a change that did not settle", None, "unsettled", [], False),
    ("a route that changed by itself", None, "drift", [], False),
]


def write(path, rows):
    with open(path, "w") as f:
        f.write(",".join(rows[0]) + "\n")
        for r in rows:
            f.write(",".join(str(r[c]) for c in rows[0]) + "\n")


def run_case(check, sample_fn, log_kind, args):
    with tempfile.TemporaryDirectory() as d:
        rows = []
        for c in range(0, TOTAL + 1, EVERY):
            r = flat(c)
            if sample_fn:
                sample_fn(r)
            rows.append(r)
        write(os.path.join(d, "samples.csv"), rows)
        log = [{"change": c, "t_s": f"{c * 0.6:.2f}", "what": "cut eth0", "expected": c % 2,
                "settle_ms": 900, "settled": 1} for c in range(1, TOTAL + 1)]
        if log_kind == "unsettled":
            log[200].update(settle_ms="", settled=0)
        elif log_kind == "drift":
            log.insert(300, dict(log[300], what="drift"))
        write(os.path.join(d, "changes.csv"), log)
        r = subprocess.run([sys.executable, check, d, *args], stdout=subprocess.PIPE, text=True)
        return r.returncode, r.stdout


def main():
    check = sys.argv[1]
    bad = 0
    for name, sample_fn, log_kind, args, passes in CASES:
        rc, out = run_case(check, sample_fn, log_kind, args)
        if (rc == 0) != passes or ("PASS" in out.splitlines()[-1]) != passes:
            bad += 1
            print(f"FAIL {name}: expected {'pass' if passes else 'fail'}, status {rc}\n{out}")
    print("all cases as expected" if not bad else f"{bad} cases wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
