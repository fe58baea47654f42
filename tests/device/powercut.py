#!/usr/bin/env python3
"""Power cuts during settings commits, on the emulated device.

  powercut.py --prefix STAGE [--cuts N] [--fs ext4,f2fs] [--chains K] [--jobs J]
              [--out DIR] [--seed S] [--max-delay S]

Each chain is one disk image (the device's settings disk, made on the host
with mkfs, never mounted there) booted again and again in a fresh VM. Every
boot mounts it where the store saves its copy, checks the saved settings
against the writer's log (guest/settings_writer.py, on the share, which
survives the cut), then writes and commits rounds through the nvram tool and
linkmgr's device-info set until the host cuts the power at a random moment:
QMP "quit" or SIGKILL of qemu, in turn, never a guest shutdown. The disk is
attached with cache=directsync. After the last cut one more boot checks and
unmounts cleanly, and the host checks the file system itself (e2fsck -fn,
fsck.f2fs --dry-run).

The cuts are spread over the chains: --fs ext4,f2fs --chains 2 --cuts 300 is
four images of 75 cuts each. --jobs VMs run side by side (default 1).
Exit status 0 when every check after every cut held.
"""

import argparse
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
import devvm  # noqa: E402

GUEST = os.path.join(devvm.HERE, "guest", "powercut.sh")
BOOT_TIMEOUT = 240
# Set by SIGTERM: every chain stops at its next wait and kills its VM.
STOP = threading.Event()


# mkfs and fsck live in sbin, which a plain user's PATH may lack.
TOOL_ENV = dict(os.environ, PATH=os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin")


def make_image(path, fs):
    """A sparse image with the file system on it; mkfs writes the file only."""
    with open(path, "wb") as f:
        f.truncate(128 << 20)
    if fs == "ext4":
        cmd = ["mkfs.ext4", "-q", "-F", "-b", "4096", "-L", "settings", path]
    elif fs == "f2fs":
        cmd = ["mkfs.f2fs", "-q", "-f", "-l", "settings", path]
    else:
        raise ValueError(fs)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=TOOL_ENV)


def fsck_image(path, fs):
    """(clean, output) of a read-only check on the host."""
    cmd = ["e2fsck", "-fn", path] if fs == "ext4" else ["fsck.f2fs", "--dry-run", path]
    r = subprocess.run(cmd, capture_output=True, text=True, env=TOOL_ENV)
    out = r.stdout + r.stderr
    if fs == "f2fs":
        return r.returncode == 0 and "[Fail]" not in out, out
    return r.returncode == 0, out


def wait_file(path, proc, deadline):
    """True when path exists; False when qemu ended or the deadline passed first."""
    while time.monotonic() < deadline and not STOP.is_set():
        if os.path.exists(path):
            return True
        if proc.poll() is not None:
            return os.path.exists(path)
        time.sleep(0.05)
    if STOP.is_set():
        raise RuntimeError("stopped (SIGTERM)")
    return False


class Chain:
    def __init__(self, name, fs, cuts, base, args, kdir, initrd, seed):
        self.name, self.fs, self.cuts = name, fs, cuts
        self.dir = os.path.join(base, name)
        self.share = os.path.join(self.dir, "share")
        self.pc = os.path.join(self.share, "pc")
        self.image = os.path.join(self.dir, "disk.img")
        self.args, self.kdir, self.initrd = args, kdir, initrd
        self.rng = random.Random(seed)
        self.boots = []   # one dict per boot
        self.error = None
        self.fsck = None

    def log(self, msg):
        devvm.log(f"{self.name}: {msg}")

    def prepare(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.pc)
        make_image(self.image, self.fs)
        with open(os.path.join(self.pc, "fs"), "w") as f:
            f.write(self.fs + "\n")
        devvm.write_share(self.share, GUEST, "powercut", self.args.prefix, self.kdir, [])

    def boot(self, n, final):
        with open(os.path.join(self.pc, "boot"), "w") as f:
            f.write(f"{n}\n")
        if final:
            open(os.path.join(self.pc, "final"), "w").close()
        # The last boot's markers would let this boot be cut before its writer starts.
        for stale in ("result", "booted", "scenario.log", "pc/writing", "pc/writing.setup", "pc/writing.linkmgr"):
            try:
                os.unlink(os.path.join(self.share, stale))
            except FileNotFoundError:
                pass
        workdir = os.path.join(self.dir, f"boot-{n}")
        os.makedirs(workdir)
        opts = {"devices": [], "mem": "256", "disk": self.image}
        cmd = devvm.qemu_command(devvm.MACHINES["x86_64"], self.kdir, self.initrd, opts, workdir, self.share)
        rec = {"boot": n}
        t0 = time.monotonic()
        proc = devvm.launch(cmd, workdir)
        qmp = None
        rusage = None
        try:
            qmp = devvm.Qmp(os.path.join(workdir, "qmp.sock"), t0 + 30)
            check = os.path.join(self.pc, f"check-{n}.json")
            if not wait_file(check, proc, t0 + BOOT_TIMEOUT):
                raise RuntimeError(f"boot {n}: no check within {BOOT_TIMEOUT} s")
            rec["up_s"] = time.monotonic() - t0
            rec["check"] = json.load(open(check))
            if not rec["check"]["ok"]:
                raise RuntimeError(f"boot {n}: check failed: {rec['check']['errors']}")
            if final:
                if not wait_file(os.path.join(self.share, "result"), proc, t0 + BOOT_TIMEOUT):
                    raise RuntimeError(f"boot {n}: the last boot did not finish")
                rc = int(open(os.path.join(self.share, "result")).read())
                if rc != 0:
                    raise RuntimeError(f"boot {n}: the last boot ended with status {rc}")
                rusage = reap(proc, 60)
            else:
                if not wait_file(os.path.join(self.pc, "writing"), proc, t0 + BOOT_TIMEOUT):
                    raise RuntimeError(f"boot {n}: the writer did not start")
                rec["writing_s"] = time.monotonic() - t0
                delay = self.rng.uniform(0.0, self.args.max_delay)
                STOP.wait(delay)
                if os.path.exists(os.path.join(self.share, "result")):
                    raise RuntimeError(f"boot {n}: the scenario ended before the cut")
                rec["method"] = "quit" if n % 2 else "kill"
                rec["delay_s"] = delay
                if rec["method"] == "quit":
                    try:
                        qmp.cmd("quit")
                    except (RuntimeError, OSError):
                        pass  # qemu may close the socket before it answers
                    rusage = reap(proc, 60)
                else:
                    os.killpg(proc.pid, signal.SIGKILL)
                    rusage = reap(proc, 60)
        except RuntimeError as e:
            self.error = str(e)
        finally:
            if proc.returncode is None:
                rusage = devvm.kill_vm(proc)
            if qmp:
                qmp.sock.close()
            for name in ("scenario.log",):
                src = os.path.join(self.share, name)
                if os.path.exists(src):
                    shutil.copy(src, workdir)
        rec["wall_s"] = time.monotonic() - t0
        rec["cpu_s"] = (rusage.ru_utime + rusage.ru_stime) if rusage else None
        try:
            t = open(os.path.join(self.pc, f"times-{n}")).read().split()
            rec["mount_s"], rec["check_s"], rec["uptime_at_mount"] = float(t[1]), float(t[3]), float(t[5])
        except (OSError, IndexError, ValueError):
            pass
        self.boots.append(rec)
        if self.error:
            self.log(f"FAIL: {self.error}; logs in {workdir}")
            devvm.log(devvm.tail(os.path.join(workdir, "scenario.log"), 30))
        return self.error is None

    def run(self):
        try:
            self.prepare()
            for n in range(1, self.cuts + 2):
                if STOP.is_set():
                    self.error = "stopped (SIGTERM)"
                    return
                if not self.boot(n, final=(n == self.cuts + 1)):
                    return
                b = self.boots[-1]
                c = b["check"]
                self.log(f"boot {n}: up and checked in {b['up_s']:.1f} s, store at round {c['found']}"
                         f"{' (cut inside its commit)' if c['inside_commit'] else ''}"
                         + (f"; cut by {b['method']} after {b['delay_s']:.2f} s" if "method" in b else ""))
            clean, out = fsck_image(self.image, self.fs)
            self.fsck = clean
            if not clean:
                self.error = f"the file system is not clean after the last boot:\n{out}"
                self.log(self.error)
        except Exception as e:  # one chain's fault is reported, the others go on
            self.error = f"harness: {e!r}"
            self.log(self.error)


def reap(proc, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pid, st, ru = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(st)
            return ru
        time.sleep(0.02)
    return devvm.kill_vm(proc)


def figures(chains, wall):
    """The run's figures, one line each."""
    lines = []
    for fs in sorted({c.fs for c in chains}):
        cs = [c for c in chains if c.fs == fs]
        # A cut is judged by the check of the boot after it.
        after = [b for c in cs for b in c.boots[1:] if "check" in b]
        cuts = [b for c in cs for b in c.boots if "method" in b]
        inside = [b for b in after if b["check"]["inside_commit"]]
        leftover = sum(1 for b in after if b["check"].get("leftover_new"))
        # Cuts that came before the boot's first commit began (during its sets, or its start).
        idle = sum(1 for c in cs for prev, b in zip(c.boots, c.boots[1:])
                   if "check" in b and b["check"]["acked"] == prev["check"]["found"]
                   and b["check"]["pending"] is None)
        landed = [b for b in inside if b["check"]["found"] == b["check"]["pending"]]
        # A check that found the store at neither allowed round: values lost or torn.
        torn = sum(1 for b in after if b["check"]["found"] is None)
        bad = sum(1 for c in cs if c.error)
        up = sorted(b["up_s"] for b in after)
        mount = sorted(b["mount_s"] for b in after if "mount_s" in b)
        first = sorted(b["check"]["first_use_s"] for b in after if "first_use_s" in b["check"])
        cpu = [b["cpu_s"] for c in cs for b in c.boots if b.get("cpu_s") is not None]
        rounds = sum(c.boots[-1]["check"]["found"] or 0 for c in cs if c.boots and "check" in c.boots[-1])
        lines.append(
            f"{fs}: {len(cuts)} cuts ({sum(b['method'] == 'quit' for b in cuts)} QMP quit, "
            f"{sum(b['method'] == 'kill' for b in cuts)} SIGKILL), {len(inside)} inside a commit "
            f"({len(landed)} of them landed, {len(inside) - len(landed)} left the round before; "
            f"{leftover} left nvram.db.new behind; {idle} before the boot's first commit), "
            f"values lost or torn: {torn}, images failed: {bad}")
        if up and mount and cpu and first:
            lines.append(f"{fs}: up and checked after a cut: median {statistics.median(up):.1f} s, "
                         f"max {up[-1]:.1f} s; mount after the cut (journal or checkpoint recovery) median {statistics.median(mount):.3f} s, "
                         f"max {mount[-1]:.3f} s; first use (running store rebuilt, tool start included) "
                         f"median {statistics.median(first):.2f} s; qemu CPU per boot {statistics.mean(cpu):.1f} s"
                         + f"; {rounds} rounds committed")
        fsck = [c.fsck for c in cs]
        lines.append(f"{fs}: host fsck after the last clean boot: "
                     f"{sum(1 for f in fsck if f)} of {len(cs)} images clean"
                     + (f", {fsck.count(None)} not checked (chain stopped)" if None in fsck else ""))
    lines.append(f"wall {wall:.0f} s")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--prefix", required=True, help="install prefix of the release build")
    ap.add_argument("--out", default=os.path.join(os.getcwd(), "device-runs"), help="where logs go")
    ap.add_argument("--cache", default=devvm.DEFAULT_CACHE)
    ap.add_argument("--cuts", type=int, default=20, help="cuts in all (default %(default)s)")
    ap.add_argument("--fs", default="ext4,f2fs", help="file systems of the settings disk (default %(default)s)")
    ap.add_argument("--chains", type=int, default=1, help="images per file system (default %(default)s)")
    ap.add_argument("--jobs", type=int, default=1, help="VMs side by side (default %(default)s)")
    ap.add_argument("--seed", type=int, help="random seed of the cut moments (default: from the clock)")
    ap.add_argument("--max-delay", type=float, default=3.0,
                    help="the cut comes 0 to this many seconds after the writer starts (default %(default)s)")
    ap.add_argument("--name", default="powercut", help="folder under --out (default %(default)s)")
    a = ap.parse_args()
    if os.geteuid() != 0:
        devvm.die("run as root (the guest shares the host's tree through qemu)")
    if not os.path.isdir(os.path.join(a.prefix, "bin")):
        devvm.die(f"{a.prefix}/bin missing: install the release build there first")
    signal.signal(signal.SIGTERM, lambda *_: STOP.set())
    seed = a.seed if a.seed is not None else int(time.time())
    kdir, initrd, _ = devvm.prepare(a.cache, devvm.MACHINES["x86_64"])
    base = os.path.abspath(os.path.join(a.out, a.name))
    fss = [f for f in a.fs.split(",") if f]
    n = len(fss) * a.chains
    chains = []
    for i in range(n):
        cuts = a.cuts // n + (1 if i < a.cuts % n else 0)
        fs = fss[i % len(fss)]
        chains.append(Chain(f"{fs}-{i // len(fss) + 1}", fs, cuts, base, a, kdir, initrd, seed + i))
    devvm.log(f"powercut: {a.cuts} cuts over {n} images ({a.fs}), {a.jobs} VMs side by side, seed {seed}, "
              f"logs in {base}")
    t0 = time.monotonic()
    todo = list(chains)
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not todo:
                    return
                c = todo.pop(0)
            c.run()

    threads = [threading.Thread(target=worker) for _ in range(max(1, a.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    lines = figures(chains, time.monotonic() - t0)
    for line in lines:
        devvm.log(f"powercut: {line}")
    with open(os.path.join(base, "figures.txt"), "w") as f:
        f.write(f"seed {seed}\n" + "\n".join(lines) + "\n")
    failed = [c for c in chains if c.error]
    for c in failed:
        devvm.log(f"powercut: FAIL {c.name}: {c.error}")
    print("devvm: powercut: " + ("FAIL" if failed else "PASS"), flush=True)
    if STOP.is_set():
        return 143
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
