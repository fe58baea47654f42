#!/usr/bin/env python3
"""Drives link changes on the sandboxed device and samples its daemons.

  soak_drive.py --changes N --out DIR --pids name=pid,... [--every K] [--seed S]
                [--seconds T]

Each change pulls or gives back one uplink, chosen at random: the wired cable
(eth0 carrier), a Wi-Fi loss or join (the supplicant's state and wlan0's
carrier) or the 3G link ("pppd_linkup" and ppp0's carrier). Every 50th change
the uplink priorities are rotated as well. Around each change a setting is
written and a device-info query is sent to UDP port 2700.

After every change (and every priority rotation) the expected choice follows
from the priorities and the uplinks up: the first usable one in priority order.
The change has settled when the main table's only IPv4 default route is that
uplink's (none when all are down) and "cur_net_policy" names it; the wait is
bounded, and a change that does not settle is a failure. Before each change
the route is looked at again: one that changed on its own is a drift.

Every K changes (default N / 100) a sample of each daemon: descriptors,
threads, VmRSS, CPU time (utime + stime), its pid, plus the relay's children
and the DHCP clients (udhcpc processes) of the sandbox.

Writes DIR/samples.csv, DIR/changes.csv, DIR/failures.txt (empty when all
settled) and DIR/summary.txt. --seconds T ends the run after T seconds even if
fewer than N changes were made. Status 1 when a change did not settle or a daemon died.
"""
import argparse
import os
import random
import socket
import struct
import subprocess
import sys
import time

NVRAM = "/tmp/apps/nvram"
FAKES = "/run/fakes"
CODE = {"eth0": 0, "wlan0": 1, "ppp0": 2}
UPLINK_OF = {v: k for k, v in CODE.items()}
GATEWAY = {"eth0": "10.0.1.1", "wlan0": "10.0.2.1"}
PRIORITIES = [(0, 1, 2), (1, 0, 2), (2, 0, 1), (0, 2, 1), (1, 2, 0)]
# What a change takes on the device (one pass, 5 s, for a priority change),
# plus slack for a busy machine, as the sandbox's waits give.
SETTLE_BOUND_S = 20 + 30
MAX_FAILURES = 5
HZ = os.sysconf("SC_CLK_TCK")
WIFI_UP = "bssid=02:00:00:00:02:01\nssid=Bluecrest-test\nwpa_state=COMPLETED\n"
WIFI_DOWN = "wpa_state=DISCONNECTED\n"


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def nvram_set(kv):
    run(NVRAM, "set", kv)


def nvram_get(key):
    r = subprocess.run([NVRAM, "get", key], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       text=True)
    return r.stdout.strip()


def write_atomic(path, text):
    tmp = path + ".new"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def carrier(iface):
    try:
        with open(f"/sys/class/net/{iface}/carrier") as f:
            return f.read().strip() == "1"
    except OSError:
        return False


def wait_carrier(iface, want):
    end = time.monotonic() + 10 + 30
    while carrier(iface) != want:
        if time.monotonic() > end:
            raise SystemExit(f"soak: {iface} carrier did not become {want}")
        time.sleep(0.01)


def set_link(iface, up):
    run("ip", "-n", f"up-{iface}", "link", "set", f"dev-{iface}", "up" if up else "down")
    wait_carrier(iface, up)


def apply_change(iface, up):
    if iface == "wlan0":
        if up:
            set_link(iface, True)
            write_atomic(f"{FAKES}/wpa_ctrl.STATUS", WIFI_UP)
        else:
            write_atomic(f"{FAKES}/wpa_ctrl.STATUS", WIFI_DOWN)
            set_link(iface, False)
    elif iface == "ppp0":
        if up:
            set_link(iface, True)
            nvram_set("pppd_linkup=1")
        else:
            nvram_set("pppd_linkup=0")
            set_link(iface, False)
    else:
        set_link(iface, up)


def set_priorities(order):
    for i, code in enumerate(order, 1):
        nvram_set(f"net_priority{i}={code}")


def expected(order, up):
    for code in order:
        if up[UPLINK_OF[code]]:
            return code
    return -1


def default_routes():
    """(iface, gateway) of every IPv4 default route of the main table."""
    routes = []
    with open("/proc/net/route") as f:
        next(f)
        for line in f:
            p = line.split()
            if p[1] == "00000000" and p[7] == "00000000":
                gw = socket.inet_ntoa(struct.pack("<I", int(p[2], 16)))
                routes.append((p[0], gw))
    return sorted(routes)


def route_ok(code, routes):
    if code == -1:
        return routes == []
    if len(routes) != 1 or routes[0][0] != UPLINK_OF[code]:
        return False
    gw = GATEWAY.get(routes[0][0])
    return gw is None or routes[0][1] == gw


def wait_settled(code):
    """Milliseconds until settled, or None past the bound."""
    t0 = time.monotonic()
    end = t0 + SETTLE_BOUND_S
    while True:
        if route_ok(code, default_routes()) and nvram_get("cur_net_policy") == str(code):
            return (time.monotonic() - t0) * 1000.0
        if time.monotonic() > end:
            return None
        time.sleep(0.02)


class Devinfo:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.settimeout(5.0)
        self.asked = self.answered = 0

    def query(self):
        self.asked += 1
        self.sock.sendto(struct.pack("<i", 44), ("127.0.0.1", 2700))
        try:
            data, _ = self.sock.recvfrom(4096)
            if len(data) == 162 and struct.unpack("<i", data[:4])[0] == 44:
                self.answered += 1
        except socket.timeout:
            pass


def proc_status(pid):
    thr = rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                thr = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return thr, rss


def proc_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        rest = f.read().rsplit(")", 1)[1].split()
    # Fields from 3 on: state=rest[0], ppid=rest[1], utime=rest[11], stime=rest[12].
    return int(rest[1]), int(rest[11]) + int(rest[12])


def sandbox_cpu_s():
    """CPU seconds of the whole pid namespace so far: every live process's own
    and that of the children it reaped (the dead ones' time went to a reaper)."""
    total = 0
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    rest = f.read().rsplit(")", 1)[1].split()
                total += sum(int(v) for v in rest[11:15])
            except (OSError, IndexError, ValueError):
                pass
    return total / HZ


def all_procs():
    """(pid, ppid, comm) of every process of the sandbox's pid namespace."""
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            ppid, _ = proc_stat(name)
            with open(f"/proc/{name}/comm") as f:
                comm = f.read().strip()
        except (OSError, IndexError, ValueError):
            continue
        out.append((int(name), ppid, comm))
    return out


def sample(daemons, change, t0):
    row = {"t_s": f"{time.monotonic() - t0:.2f}", "change": change}
    procs = all_procs()
    for name, pid in daemons:
        try:
            fds = len(os.listdir(f"/proc/{pid}/fd"))
            thr, rss = proc_status(pid)
            _, ticks = proc_stat(pid)
            alive = 1
        except OSError:
            fds = thr = rss = ticks = alive = 0
        row.update({f"{name}_alive": alive, f"{name}_fd": fds, f"{name}_threads": thr,
                    f"{name}_rss_kb": rss, f"{name}_cpu_ms": ticks * 1000 // HZ})
    relay = dict(daemons)["cmdrelay"]
    row["relay_children"] = sum(1 for _, ppid, _ in procs if ppid == relay)
    row["dhcp_clients"] = sum(1 for _, _, comm in procs if comm == "udhcpc")
    row["processes"] = len(procs)
    return row


class Csv:
    def __init__(self, path):
        self.f = open(path, "w")
        self.cols = None

    def write(self, row):
        if self.cols is None:
            self.cols = list(row)
            self.f.write(",".join(self.cols) + "\n")
        self.f.write(",".join(str(row[c]) for c in self.cols) + "\n")
        self.f.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--changes", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--pids", required=True)
    ap.add_argument("--every", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=int, default=0, help="stop earlier after this long")
    a = ap.parse_args()
    every = a.every or max(1, a.changes // 100)
    daemons = [(n, int(p)) for n, p in (kv.split("=") for kv in a.pids.split(","))]
    rnd = random.Random(a.seed)
    samples = Csv(os.path.join(a.out, "samples.csv"))
    log = Csv(os.path.join(a.out, "changes.csv"))
    failures = []
    devinfo = Devinfo()

    up = {u: carrier(u) for u in CODE}
    order = PRIORITIES[0]
    set_priorities(order)
    t0 = time.monotonic()
    drifts = 0
    if wait_settled(expected(order, up)) is None:
        raise SystemExit(f"soak: the device never settled at the start: {default_routes()}")
    samples.write(sample(daemons, 0, t0))

    def settle(i, what, code):
        ms = wait_settled(code)
        log.write({"change": i, "t_s": f"{time.monotonic() - t0:.2f}", "what": what,
                   "expected": code, "settle_ms": "" if ms is None else f"{ms:.0f}",
                   "settled": int(ms is not None)})
        if ms is None:
            failures.append(f"change {i} ({what}): expected {code}, routes {default_routes()}, "
                            f"cur_net_policy {nvram_get('cur_net_policy')!r}")
            print("soak: " + failures[-1], file=sys.stderr, flush=True)

    for i in range(1, a.changes + 1):
        code = expected(order, up)
        if not route_ok(code, default_routes()):
            drifts += 1
            settle(i, "drift", code)
        iface = rnd.choice(list(CODE))
        up[iface] = not up[iface]
        apply_change(iface, up[iface])
        nvram_set(f"soak_mark={i}")
        devinfo.query()
        settle(i, f"{'restore' if up[iface] else 'cut'} {iface}", expected(order, up))
        if i % 50 == 0:
            order = PRIORITIES[(i // 50) % len(PRIORITIES)]
            set_priorities(order)
            settle(i, "priorities " + "".join(map(str, order)), expected(order, up))
        if i % every == 0 or i == a.changes:
            row = sample(daemons, i, t0)
            samples.write(row)
            dead = [n for n, _ in daemons if not row[f"{n}_alive"]]
            if dead:
                failures.append(f"change {i}: {' '.join(dead)} died")
        if len(failures) >= MAX_FAILURES:
            break
        if a.seconds and time.monotonic() - t0 >= a.seconds:
            if i % every:
                samples.write(sample(daemons, i, t0))
            print(f"soak: time is up after {i} changes", flush=True)
            break
        if i % 100 == 0:
            print(f"soak: {i} changes, {time.monotonic() - t0:.0f} s", flush=True)

    with open(os.path.join(a.out, "failures.txt"), "w") as f:
        f.writelines(x + "\n" for x in failures)
    print(f"soak: {i} changes in {time.monotonic() - t0:.0f} s, {len(failures)} failures, "
          f"{drifts} drifts, device-info {devinfo.answered}/{devinfo.asked} answered", flush=True)
    with open(os.path.join(a.out, "summary.txt"), "w") as f:
        f.write(f"changes {i}\nseconds {time.monotonic() - t0:.0f}\nfailures {len(failures)}\n"
                f"drifts {drifts}\ndevinfo_asked {devinfo.asked}\n"
                f"devinfo_answered {devinfo.answered}\n"
                f"sandbox_cpu_s {sandbox_cpu_s():.1f}\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
