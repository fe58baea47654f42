#!/usr/bin/env python3
"""Settings writer and checker of the power-cut runs, inside the emulated device.

  settings_writer.py check LOG RESULT   after a boot: the saved store against LOG
  settings_writer.py write LOG READY [LINKMGR_OUT [ROUNDS]]
                                        sets and commits rounds until the power goes

LOG lives on the share, which the host keeps across cuts. Every line is
written and fsync'd before the step it announces counts as done:

  begin N tool|devinfo   round N's values are set; its commit starts now
  ack N                  round N's commit returned success
  found N                a check after a cut found the saved store at round N
  fail N WHY             round N's commit failed (the run stops)

A round sets every key of its kind to values that only round N has. Tool
rounds go through `nvram set` and `nvram commit`; devinfo rounds are a set to
linkmgr's device-info service on 127.0.0.1:2700, which writes its keys and
commits before it answers. So after a cut the saved store must be exactly the
state of the last acknowledged round, or of the round begun after it.
"""

import hashlib
import json
import os
import socket
import sqlite3
import struct
import subprocess
import sys
import time

NVRAM = "/tmp/apps/nvram"
SAVED = "/etc/nvram/nvram.db"
RUNNING = "/tmp/nvram/nvram.db"

TOOL_KEYS = ("pc_a", "pc_b", "pc_c")
# The device-info set writes these; only the name and the port change per round.
DEVINFO_FIXED = {"wan_static_gw": "10.9.8.1", "wan_static_netmask": "255.255.0.0",
                 "pri_dns": "10.9.8.53", "wire_pri_dns": "10.9.8.53", "wired_mac": "02:00:00:00:09:08"}
# Round 0: the anchor must survive every later cut; the other two keep
# linkmgr's uplink and clock tasks idle.
SETUP = {"pc_anchor": "set-once", "low_power_mode": "1", "sync_mode": "1"}
# Every key a round writes; linkmgr keeps status keys of its own in the store
# (and the reboot flag it sets after the commit), which the rounds do not model.
OWNED = set(TOOL_KEYS) | {"pc_round", "DevName", "http_port"} | set(DEVINFO_FIXED) | set(SETUP)


def value(n, key):
    """Round n's value of key: its length changes every round (0.1 to 3 KB),
    so a commit rewrites different pages each time."""
    size = 100 + (n * 797 + sum(key.encode())) % 3000
    seed = hashlib.sha256(f"{key}:{n}".encode()).hexdigest()
    body = (seed * (size // len(seed) + 1))[:size]
    return f"{key}:{n}:{body}"


def kind(n):
    return "tool" if n % 2 else "devinfo"


def round_values(n):
    if n == 0:
        return dict(SETUP)
    if kind(n) == "tool":
        vals = {k: value(n, k) for k in TOOL_KEYS}
        vals["pc_round"] = str(n)
        return vals
    vals = dict(DEVINFO_FIXED)
    vals["DevName"] = f"pc-{n}"
    vals["http_port"] = str(1024 + n % 60000)
    return vals


# ------------------------------------------------------------------ log ---

def read_log(path):
    """Complete lines only: a line cut short by the power never counted."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return []
    lines = data.split(b"\n")[:-1]
    return [ln.decode().split(" ", 2) for ln in lines if ln]


def append(f, line):
    os.write(f, (line + "\n").encode())
    os.fsync(f)


def replay(entries):
    """(saved state at the last ack, last acked round, round begun after it)."""
    saved = {}
    running = {}
    acked = -1
    pending = None
    for e in entries:
        what, n = e[0], int(e[1])
        if what == "begin":
            running.update(round_values(n))
            pending = n
        elif what == "ack":
            saved = dict(running)
            acked = n
            pending = None
        elif what == "found":
            # The boot before began round `pending` and was cut; it landed or not.
            if pending is not None and n == pending:
                running.update(round_values(pending))
                saved = dict(running)
                acked = n
            running = dict(saved)
            pending = None
        elif what == "fail":
            raise SystemExit(f"the log records a failed commit: {' '.join(e)}")
    return saved, acked, pending


# ---------------------------------------------------------------- check ---

def nvram(*args, **kw):
    return subprocess.run([NVRAM, *args], capture_output=True, text=True, **kw)


def saved_store():
    """The saved copy read directly, never written (immutable: no journal)."""
    db = sqlite3.connect(f"file:{SAVED}?mode=ro&immutable=1", uri=True)
    try:
        return dict(db.execute("SELECT key, value FROM nvram"))
    finally:
        db.close()


def parse_show(text):
    out = {}
    for line in text.splitlines():
        k, _, v = line.partition("=")
        out[k] = v
    return out


def diff(want, got):
    keys = sorted(set(want) | set(got))
    return [f"{k}: want {want.get(k)!r:.40} got {got.get(k)!r:.40}" for k in keys if want.get(k) != got.get(k)]


def judge(entries, store):
    """(round the store is at, None) or (None, why): the store must hold
    exactly the state of the last acknowledged round or of the round begun
    after it; keys no round writes are left out."""
    saved, acked, pending = replay(entries)
    got = {k: v for k, v in store.items() if k in OWNED}
    candidates = [(acked, saved)]
    if pending is not None:
        landed = dict(saved)
        landed.update(round_values(pending))
        candidates.append((pending, landed))
    for n, want in candidates:
        if got == want:
            return n, None
    return None, (f"the saved store is neither round {acked} (last acked) nor the round begun after it "
                  f"({pending}): " + "; ".join(diff(candidates[-1][1], got)[:8]))


def check(log_path, result_path):
    t0 = time.monotonic()
    entries = read_log(log_path)
    _, acked, pending = replay(entries)
    res = {"acked": acked, "pending": pending, "ok": False, "errors": []}
    errs = res["errors"]

    rebuilt_before = os.path.exists(RUNNING)
    # A cut between the new copy's creation and its rename leaves it behind.
    res["leftover_new"] = os.path.exists(SAVED + ".new")
    show = nvram("show", timeout=60)
    res["first_use_s"] = round(time.monotonic() - t0, 3)
    if rebuilt_before:
        errs.append("the running store existed before the first use after boot")
    if show.returncode != 0 or show.stderr:
        errs.append(f"nvram show: status {show.returncode}, stderr {show.stderr.strip()!r}")
    if os.path.exists(SAVED + ".new"):
        errs.append("the first use after boot left nvram.db.new in place")
    broken = [n for n in os.listdir(os.path.dirname(SAVED)) if ".broken-" in n]
    if broken:
        errs.append(f"copies set aside as broken: {broken}")
    if not os.path.exists(RUNNING):
        errs.append("the running store was not rebuilt")
    running = parse_show(show.stdout)
    try:
        on_disk = saved_store() if os.path.exists(SAVED) else {}
    except sqlite3.Error as e:
        on_disk = None
        errs.append(f"the saved copy does not read: {e}")
    if on_disk is not None and on_disk != running:
        errs.append("the running store differs from the saved copy: " + "; ".join(diff(on_disk, running)[:5]))

    res["other_keys"] = sorted(set(running) - OWNED)
    found, why = judge(entries, running)
    if why:
        errs.append(why)
    res["found"] = found
    res["inside_commit"] = pending is not None
    res["keys"] = len(running)
    res["ok"] = not errs
    if found is not None and not errs:
        fd = os.open(log_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        append(fd, f"found {found}")
        os.close(fd)
    tmp = result_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(res, f)
        f.flush()
        os.fsync(f.fileno())
    os.rename(tmp, result_path)
    for e in errs:
        print(f"check: {e}", flush=True)
    return 0 if res["ok"] else 1


# ---------------------------------------------------------------- write ---

def devinfo_set(vals):
    rec = bytearray(162)
    rec[0:4] = struct.pack("<i", 45)
    for off, key in ((20, "DevName"), (70, "pri_dns"), (86, "wan_static_netmask"),
                     (102, "wan_static_gw"), (122, "wired_mac")):
        b = vals[key].encode()
        rec[off:off + len(b)] = b
    rec[118:122] = struct.pack("<i", int(vals["http_port"]))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(60)
    try:
        s.sendto(bytes(rec), ("127.0.0.1", 2700))
        reply = s.recv(64)
    except OSError as e:
        return f"no answer: {e}"
    finally:
        s.close()
    if reply != struct.pack("<iii", 45, 0, 0):
        return f"answer {reply.hex()}"
    return None


def tool_round(vals):
    for k, v in vals.items():
        r = nvram("set", f"{k}={v}")
        if r.returncode != 0:
            return f"nvram set {k}: status {r.returncode} {r.stderr.strip()}"
    return None


def commit():
    r = nvram("commit")
    return None if r.returncode == 0 else f"nvram commit: status {r.returncode} {r.stderr.strip()}"


class Output:
    """New text of a daemon's output file since the last look."""

    def __init__(self, path):
        self.path, self.pos = path, 0

    def new(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.pos)
                data = f.read()
        except OSError:
            return ""
        self.pos += len(data)
        return data.decode(errors="replace")


def write(log_path, ready_path, daemon_out=None, rounds=None):
    entries = read_log(log_path)
    last = max((int(e[1]) for e in entries), default=-1)
    fd = os.open(log_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    n = last + 1
    if n == 0:
        # Setup: the anchor and linkmgr's idle keys, before linkmgr starts.
        why = tool_round(round_values(0))
        if why:
            append(fd, f"fail 0 {why}")
            return 1
        append(fd, "begin 0 tool")
        why = commit()
        if why:
            append(fd, f"fail 0 {why}")
            return 1
        append(fd, "ack 0")
        n = 1
    open(ready_path + ".setup", "w").close()
    # The caller starts linkmgr now and tells us when it listens.
    while not os.path.exists(ready_path + ".linkmgr"):
        time.sleep(0.05)
    open(ready_path, "w").close()
    # linkmgr answers a set as done whatever its commit's status, so its
    # output is the only sign of a failed commit (the tool's message).
    linkmgr = Output(daemon_out) if daemon_out else None
    done = 0
    while rounds is None or done < rounds:
        vals = round_values(n)
        if kind(n) == "tool":
            why = tool_round(vals)
            if not why:
                append(fd, f"begin {n} tool")
                why = commit()
        else:
            # linkmgr commits inside its handling of the set.
            append(fd, f"begin {n} devinfo")
            why = devinfo_set(vals)
            failed = [ln for ln in (linkmgr.new() if linkmgr else "").splitlines() if ln.startswith("nvram:")]
            if not why and failed:
                why = f"linkmgr's commit failed: {failed[0]}"
        if why:
            append(fd, f"fail {n} {why}")
            print(f"write: round {n}: {why}", flush=True)
            return 1
        append(fd, f"ack {n}")
        n += 1
        done += 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) in (4, 5, 6) and argv[1] == "write":
        return write(argv[2], argv[3], argv[4] if len(argv) > 4 else None,
                     int(argv[5]) if len(argv) > 5 else None)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
