#!/usr/bin/env python3
"""The emulated device: a qemu VM with the real drivers the device uses.

  devvm.py prepare                 kernel + modules into the cache, initramfs
  devvm.py run SCENARIO [...]      boot, run tests/device/scenarios/SCENARIO.sh
                                   in the guest, collect, tear down
  devvm.py list                    the scenarios

The guest sees the host's / read-only (9p) under a tmpfs overlay, so the
installed programs and the real tools run at their own paths; a second,
writable 9p share (/run/device in the guest) carries results out and host
requests (QMP: links, hot-plug, screen, RTC) in. See README.md.
"""

import argparse
import fcntl
import glob
import hashlib
import json
import lzma
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
DEFAULT_CACHE = os.environ.get("DEVVM_CACHE", "/var/cache/devmgmt-device")

# Modules the first stage needs to reach the root share, in load order.
EARLY_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay"]

QBOOT = "/usr/share/qemu/qboot.rom"


def log(msg):
    print(f"devvm: {msg}", flush=True)


def die(msg):
    print(f"devvm: error: {msg}", file=sys.stderr, flush=True)
    sys.exit(2)


# ---------------------------------------------------------------- kernel ---

def kernel_package():
    """The kernel package that linux-image-amd64 points at today."""
    try:
        out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Depends: linux-image-"):
            return line.split()[1]
    return None


def cached_kernels(cache):
    return sorted(d for d in glob.glob(os.path.join(cache, "kernel-*"))
                  if os.path.exists(os.path.join(d, "ready")))


def extract_vmlinux(bzimage, out):
    """The uncompressed ELF kernel inside a bzImage (Debian's are xz)."""
    data = open(bzimage, "rb").read()
    magic = b"\xfd7zXZ\x00"
    pos = data.find(magic)
    while pos >= 0:
        try:
            elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[pos:])
        except lzma.LZMAError:
            elf = b""
        if elf.startswith(b"\x7fELF"):
            with open(out, "wb") as f:
                f.write(elf)
            return
        pos = data.find(magic, pos + 1)
    raise RuntimeError(f"no xz-compressed ELF kernel in {bzimage}")


def apt_download(pkg, dest):
    cmd = ["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", pkg]
    if subprocess.run(cmd, cwd=dest).returncode != 0:
        # Stale package lists name a file the mirror no longer has.
        subprocess.run(["apt-get", "update", "-qq", "-o", "DPkg::Lock::Timeout=900"], check=True)
        subprocess.run(cmd, cwd=dest, check=True)


def prepare_kernel(cache):
    """Returns the kernel directory: root/ (dpkg -x), vmlinux, version."""
    os.makedirs(cache, exist_ok=True)
    pkg = kernel_package()
    if pkg is None:
        have = cached_kernels(cache)
        if not have:
            die("cannot tell the kernel package (apt-cache depends linux-image-amd64) and none is cached")
        return have[-1]
    ver = pkg[len("linux-image-"):]
    kdir = os.path.join(cache, f"kernel-{ver}")
    if os.path.exists(os.path.join(kdir, "ready")):
        return kdir
    log(f"fetching {pkg} into {cache}")
    tmp = kdir + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    apt_download(pkg, tmp)
    deb = glob.glob(os.path.join(tmp, "*.deb"))[0]
    subprocess.run(["dpkg", "-x", deb, os.path.join(tmp, "root")], check=True)
    os.unlink(deb)
    subprocess.run(["depmod", "-b", os.path.join(tmp, "root"), ver], check=True)
    bz = os.path.join(tmp, "root", "boot", f"vmlinuz-{ver}")
    extract_vmlinux(bz, os.path.join(tmp, "vmlinux"))
    with open(os.path.join(tmp, "version"), "w") as f:
        f.write(ver + "\n")
    shutil.rmtree(kdir, ignore_errors=True)
    os.rename(tmp, kdir)
    open(os.path.join(kdir, "ready"), "w").close()
    return kdir


def kernel_version(kdir):
    return open(os.path.join(kdir, "version")).read().strip()


# ------------------------------------------------------------- initramfs ---

def module_deps(kdir, ver):
    """name -> (path, [dependency paths]) from modules.dep."""
    base = os.path.join(kdir, "root", "lib", "modules", ver)
    deps = {}
    with open(os.path.join(base, "modules.dep")) as f:
        for line in f:
            path, _, rest = line.partition(":")
            name = os.path.basename(path)[:-len(".ko")].replace("-", "_")
            deps[name] = (path, rest.split())
    return base, deps


def module_load_order(kdir, ver, names):
    base, deps = module_deps(kdir, ver)
    by_path = {p: n for n, (p, _) in deps.items()}
    order = []

    def visit(name):
        path, needs = deps[name]
        for d in needs:
            visit(by_path[d])
        if path not in order:
            order.append(path)

    for n in names:
        visit(n)
    return base, order


def shared_libs(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split()
        for p in parts:
            if p.startswith("/"):
                libs.append(p)
                break
    return libs


class Cpio:
    """A newc archive, enough for an initramfs."""

    def __init__(self):
        self.parts = []
        self.ino = 1
        self.dirs = set()

    def _entry(self, name, mode, data=b""):
        hdr = "070701" + "".join(f"{v:08x}" for v in (
            self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0))
        self.ino += 1
        blob = hdr.encode() + name.encode() + b"\0"
        blob += b"\0" * (-len(blob) % 4)
        blob += data + b"\0" * (-len(data) % 4)
        self.parts.append(blob)

    def dir(self, name):
        name = name.strip("/")
        if not name or name in self.dirs:
            return
        self.dir(os.path.dirname(name))
        self.dirs.add(name)
        self._entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, data, mode=0o644):
        name = name.strip("/")
        self.dir(os.path.dirname(name))
        self._entry(name, stat.S_IFREG | mode, data)

    def symlink(self, name, target):
        name = name.strip("/")
        self.dir(os.path.dirname(name))
        self._entry(name, stat.S_IFLNK | 0o777, target.encode())

    def bytes(self):
        self._entry("TRAILER!!!", 0)
        return b"".join(self.parts)


def build_initramfs(cache, kdir):
    """busybox (the installed package) + its libraries + the early modules."""
    ver = kernel_version(kdir)
    busybox = os.path.realpath("/bin/busybox")
    base, order = module_load_order(kdir, ver, EARLY_MODULES)
    init = open(os.path.join(HERE, "initramfs-init"), "rb").read()
    inputs = [busybox] + shared_libs(busybox)
    h = hashlib.sha256(init + ver.encode())
    for p in inputs:
        st = os.stat(p)
        h.update(f"{p}:{st.st_size}:{st.st_mtime_ns}".encode())
    out = os.path.join(cache, f"initramfs-{h.hexdigest()[:16]}.cpio")
    if os.path.exists(out):
        return out
    c = Cpio()
    c.file("init", init, 0o755)
    c.file("bin/busybox", open(busybox, "rb").read(), 0o755)
    for lib in shared_libs(busybox):
        c.file(lib, open(lib, "rb").read(), 0o755)
        real = os.path.realpath(lib)
        if real != lib:
            c.file(real, open(real, "rb").read(), 0o755)
    c.dir("lib64")
    names = []
    for path in order:
        name = os.path.basename(path)
        c.file(f"modules/{name}", open(os.path.join(base, path), "rb").read())
        names.append(name)
    c.file("modules/order", ("\n".join(names) + "\n").encode())
    tmp = out + f".{os.getpid()}"
    with open(tmp, "wb") as f:
        f.write(c.bytes())
    os.rename(tmp, out)
    return out


def prepare(cache):
    """Idempotent; serialised between concurrent runs by a lock file."""
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, "lock"), "w") as lk:
        fcntl.flock(lk, fcntl.LOCK_EX)
        kdir = prepare_kernel(cache)
        initrd = build_initramfs(cache, kdir)
    return kdir, initrd


# ------------------------------------------------------------- scenarios ---

def scenario_path(name):
    p = os.path.join(HERE, "scenarios", name + ".sh")
    if not os.path.exists(p):
        die(f"no scenario {name} ({p})")
    return p


def scenario_options(path):
    """'# vm: key=value ...' header lines of a scenario."""
    opts = {"devices": "", "timeout": "300", "mem": "384"}
    with open(path) as f:
        for line in f:
            if line.startswith("# vm:"):
                for kv in line[len("# vm:"):].split():
                    k, _, v = kv.partition("=")
                    opts[k] = v
    opts["devices"] = [d for d in opts["devices"].split(",") if d]
    return opts


def list_scenarios():
    return sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(HERE, "scenarios", "*.sh")))


# ------------------------------------------------------------------ QMP ---

class Qmp:
    def __init__(self, path, deadline):
        self.sock = None
        while time.monotonic() < deadline:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                self.sock = s
                break
            except OSError:
                s.close()
                time.sleep(0.05)
        if self.sock is None:
            raise RuntimeError("QMP socket did not come up")
        self.f = self.sock.makefile("rwb", buffering=0)
        self.events = []
        self.lock = threading.Lock()
        self._read()  # greeting
        self.cmd("qmp_capabilities")

    def _read(self):
        line = self.f.readline()
        if not line:
            raise RuntimeError("QMP closed")
        return json.loads(line)

    def cmd(self, execute, **args):
        with self.lock:
            msg = {"execute": execute}
            if args:
                msg["arguments"] = args
            self.f.write(json.dumps(msg).encode() + b"\n")
            while True:
                r = self._read()
                if "event" in r:
                    self.events.append(r)
                    continue
                if "error" in r:
                    raise RuntimeError(f"{execute}: {r['error'].get('desc')}")
                return r.get("return")

    def wait_event(self, name, timeout, match=None):
        """Waits for an event (already seen ones count)."""
        end = time.monotonic() + timeout
        while True:
            for e in self.events:
                if e["event"] == name and (match is None or match(e)):
                    self.events.remove(e)
                    return e
            if time.monotonic() >= end:
                return None
            self.sock.settimeout(max(0.05, end - time.monotonic()))
            try:
                with self.lock:
                    self.events.append(self._read())
            except (socket.timeout, TimeoutError):
                pass
            finally:
                self.sock.settimeout(None)

    def find_type(self, typename, path="/machine", depth=4):
        """Path of the first object of a QOM type under path."""
        if depth < 0:
            return None
        for p in self.cmd("qom-list", path=path):
            t = p.get("type", "")
            if not t.startswith("child<"):
                continue
            child = path.rstrip("/") + "/" + p["name"]
            if t == f"child<{typename}>":
                return child
            found = self.find_type(typename, child, depth - 1)
            if found:
                return found
        return None


# -------------------------------------------------------- host requests ---

class HostRequests:
    """Serves the guest's requests: files share/host/N.req (the argument
    vector, NUL-separated), answered by N.out and then N.rc (the status)."""

    def __init__(self, share, qmp, workdir):
        self.dir = os.path.join(share, "host")
        os.makedirs(self.dir, exist_ok=True)
        self.qmp = qmp
        self.share = share
        self.workdir = workdir
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._loop, daemon=True)

    def start(self):
        self.thread.start()

    def _loop(self):
        while not self.stop.is_set():
            for name in sorted(os.listdir(self.dir)):
                if not name.endswith(".req"):
                    continue
                path = os.path.join(self.dir, name)
                try:
                    argv = [a.decode(errors="replace") for a in open(path, "rb").read().split(b"\0")[:-1]]
                except OSError:
                    continue
                os.unlink(path)
                try:
                    rc, out = 0, self.handle(argv)
                except Exception as e:  # reported to the guest, the run goes on
                    rc, out = 1, str(e)
                base = path[:-len(".req")]
                with open(base + ".out", "w") as f:
                    f.write(out + "\n")
                with open(base + ".tmp", "w") as f:
                    f.write(f"{rc}\n")
                os.rename(base + ".tmp", base + ".rc")
            self.stop.wait(0.05)

    def guest_path(self, p):
        """A guest path under /run/device as the host sees it."""
        if not p.startswith("/run/device/"):
            raise RuntimeError(f"{p}: only files under /run/device are shared")
        real = os.path.realpath(os.path.join(self.share, p[len("/run/device/"):]))
        if not real.startswith(os.path.realpath(self.share) + "/"):
            raise RuntimeError(f"{p}: outside the share")
        return real

    def handle(self, argv):
        cmd, args = argv[0], argv[1:]
        q = self.qmp
        if cmd == "set_link":
            q.cmd("set_link", name=args[0], up=(args[1] == "on"))
            return f"{args[0]} {args[1]} at {time.time():.6f}"
        if cmd == "usb_plug":
            ident, image = args[0], self.guest_path(args[1])
            q.cmd("blockdev-add", **{"node-name": f"{ident}-blk", "driver": "raw",
                                     "file": {"driver": "file", "filename": image}})
            q.cmd("device_add", driver="usb-storage", bus="xhci.0", drive=f"{ident}-blk",
                  id=ident, removable=True)
            return "plugged"
        if cmd == "usb_unplug":
            ident = args[0]
            q.cmd("device_del", id=ident)
            e = q.wait_event("DEVICE_DELETED", 30, lambda e: e.get("data", {}).get("device") == ident)
            if e is None:
                raise RuntimeError(f"{ident} not deleted within 30 s")
            q.cmd("blockdev-del", **{"node-name": f"{ident}-blk"})
            return "unplugged"
        if cmd == "media_eject":
            q.cmd("blockdev-open-tray", id=args[0], force=True)
            q.cmd("blockdev-remove-medium", id=args[0])
            return "ejected"
        if cmd == "media_insert":
            ident, image = args[0], self.guest_path(args[1])
            node = f"{ident}-m{int(time.monotonic() * 1000)}"
            q.cmd("blockdev-add", **{"node-name": node, "driver": "raw",
                                     "file": {"driver": "file", "filename": image}})
            q.cmd("blockdev-insert-medium", id=args[0], **{"node-name": node})
            q.cmd("blockdev-close-tray", id=args[0])
            return "inserted"
        if cmd == "screendump":
            q.cmd("screendump", filename=self.guest_path(args[0]))
            return "dumped"
        if cmd == "rtc_date":
            path = q.find_type("mc146818rtc")
            if path is None:
                raise RuntimeError("no mc146818rtc in the machine")
            d = q.cmd("qom-get", path=path, property="date")
            return "%04d-%02d-%02d %02d:%02d:%02d" % (
                d["tm_year"] + 1900, d["tm_mon"] + 1, d["tm_mday"],
                d["tm_hour"], d["tm_min"], d["tm_sec"])
        if cmd == "qmp":
            msg = json.loads(args[0])
            return json.dumps(q.cmd(msg["execute"], **msg.get("arguments", {})))
        if cmd == "time":
            return f"{time.time():.6f}"
        raise RuntimeError(f"unknown host request {cmd}")


# ----------------------------------------------------------------- boot ---

def qemu_command(kdir, initrd, opts, workdir, share, verbose=False):
    devices = opts["devices"]
    cmdline = ["console=ttyS0", "clocksource=hpet", "panic=-1", "loglevel=7" if verbose else "loglevel=4",
               "usb_storage.delay_use=0", "mitigations=off", "rdinit=/init"]
    q = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-no-reboot",
         "-machine", "q35", "-accel", "tcg,tb-size=128", "-smp", "1",
         "-m", f"{opts['mem']}M", "-display", "none",
         "-chardev", f"file,id=con,path={workdir}/console.log", "-serial", "chardev:con",
         "-qmp", f"unix:{workdir}/qmp.sock,server=on,wait=off",
         "-initrd", initrd,
         "-virtfs", "local,path=/,mount_tag=root,readonly=on,security_model=none,multidevs=remap",
         "-virtfs", f"local,path={share},mount_tag=share,security_model=none,multidevs=remap"]
    if "vesa" in devices:
        # vesafb at 1024x768x16 needs the BIOS's VESA calls and the bzImage.
        ver = kernel_version(kdir)
        q += ["-vga", "std", "-kernel", os.path.join(kdir, "root", "boot", f"vmlinuz-{ver}")]
        cmdline.append("vga=0x317")
    elif "display" in devices:
        # The cirrus DRM driver's framebuffer, 1024x768 RGB565 (bochs has no
        # 16-bit format; vesafb has no blanking); SeaBIOS runs the VGA BIOS.
        q += ["-vga", "cirrus", "-kernel", os.path.join(kdir, "vmlinux")]
        cmdline.append("video=1024x768-16")
    elif "nic" in devices:
        # qboot stops before the kernel with virtio-net on the bus; SeaBIOS does not.
        q += ["-vga", "none", "-kernel", os.path.join(kdir, "vmlinux")]
    else:
        q += ["-bios", QBOOT, "-vga", "none", "-kernel", os.path.join(kdir, "vmlinux")]
    if "nic" in devices:
        # Device NIC and the upstream's NIC on one qemu hub; nothing leaves the VM.
        q += ["-netdev", "hubport,id=hp0,hubid=0",
              "-device", "virtio-net-pci,netdev=hp0,id=nic0,mac=02:00:00:00:01:02,romfile=",
              "-netdev", "hubport,id=hp1,hubid=0",
              "-device", "virtio-net-pci,netdev=hp1,id=nic1,mac=02:00:00:00:01:01,romfile="]
    if "usb" in devices:
        q += ["-device", "qemu-xhci,id=xhci"]
    if "ahci" in devices:
        img = os.path.join(workdir, "sata.img")
        with open(img, "wb") as f:
            f.truncate(64 << 20)
        q += ["-drive", f"if=none,id=sata0,file={img},format=raw",
              "-device", "ide-hd,drive=sata0,bus=ide.0,serial=devvm-sata"]
    if opts.get("disk"):
        # The device's own settings disk, an image that outlives the VM. directsync:
        # qemu reports a write done only once the host's disk has it, so a cut
        # loses what the guest had not yet written, never more or less.
        q += ["-drive", f"if=none,id=disk0,file={opts['disk']},format=raw,cache=directsync,aio=threads",
              "-device", "virtio-blk-pci,drive=disk0,serial=devvm-disk,romfile="]
    if "sd" in devices:
        img = os.path.join(workdir, "sd.img")
        with open(img, "wb") as f:
            f.truncate(32 << 20)
        q += ["-device", "sdhci-pci,id=sdhci",
              "-drive", f"if=none,id=sd0,file={img},format=raw",
              "-device", "sd-card,drive=sd0,id=sdcard"]
    q += ["-append", " ".join(cmdline)]
    return q


def write_share(share, script, name, prefix, kdir, devices):
    """The scenario share: the second stage's path and its environment."""
    os.makedirs(os.path.join(share, "out"), exist_ok=True)
    with open(os.path.join(share, "boot-path"), "w") as f:
        f.write(os.path.join(HERE, "guest", "boot.sh"))
    with open(os.path.join(share, "env"), "w") as f:
        for k, v in (("DEV_SCENARIO", script), ("DEV_NAME", name), ("DEV_PREFIX", os.path.abspath(prefix)),
                     ("DEV_SRC", SRC), ("DEV_KVER", kernel_version(kdir)),
                     ("DEV_MODULES", os.path.join(kdir, "root", "lib", "modules")),
                     ("DEV_DEVICES", " ".join(devices))):
            f.write(f"{k}='{v}'\n")


def launch(cmd, workdir):
    """Starts qemu in a session of its own; the command line goes to qemu-command."""
    with open(os.path.join(workdir, "qemu-command"), "w") as f:
        f.write(" ".join(cmd) + "\n")
    return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=open(os.path.join(workdir, "qemu.out"), "w"),
                            stderr=subprocess.STDOUT, start_new_session=True,
                            preexec_fn=die_with_parent)


def die_with_parent():
    # A harness killed by SIGKILL (a test runner's timeout) takes the VM along.
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def tail(path, n):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-n:])
    except OSError:
        return ""


def run(name, prefix, out, cache, timeout=None, console=False, verbose=False):
    path = scenario_path(name)
    opts = scenario_options(path)
    if timeout is None:
        timeout = int(opts["timeout"])
    if not os.path.isdir(os.path.join(prefix, "bin")):
        die(f"{prefix}/bin missing: install the release build there first (cmake --install BUILD --prefix {prefix})")
    kdir, initrd = prepare(cache)
    workdir = os.path.abspath(os.path.join(out, name))
    shutil.rmtree(workdir, ignore_errors=True)
    share = os.path.join(workdir, "share")
    write_share(share, path, name, prefix, kdir, opts["devices"])
    cmd = qemu_command(kdir, initrd, opts, workdir, share, verbose)

    log(f"{name}: booting ({', '.join(opts['devices']) or 'no extra devices'}), timeout {timeout} s, logs in {workdir}")
    t0 = time.monotonic()
    proc = launch(cmd, workdir)
    deadline = t0 + timeout
    qmp = host = None
    status = None
    rusage = None
    con_pos = 0
    try:
        qmp = Qmp(os.path.join(workdir, "qmp.sock"), t0 + 30)
        host = HostRequests(share, qmp, workdir)
        host.start()
        booted = None
        while True:
            r = os.wait4(proc.pid, os.WNOHANG)
            if r[0] == proc.pid:
                proc.returncode = os.waitstatus_to_exitcode(r[1])
                rusage = r[2]
                break
            if booted is None and os.path.exists(os.path.join(share, "booted")):
                booted = time.monotonic() - t0
                log(f"{name}: guest up after {booted:.1f} s")
            if console:
                con_pos = stream(os.path.join(workdir, "console.log"), con_pos)
            if time.monotonic() > deadline:
                status = "timeout"
                break
            time.sleep(0.1)
    except RuntimeError as e:
        status = f"harness: {e}"
    finally:
        if host:
            host.stop.set()
        if proc.returncode is None:
            rusage = kill_vm(proc)
    wall = time.monotonic() - t0
    cpu = (rusage.ru_utime + rusage.ru_stime) if rusage else float("nan")
    if console:
        stream(os.path.join(workdir, "console.log"), con_pos)

    scen_log = os.path.join(share, "scenario.log")
    sys.stdout.write(tail(scen_log, 400))
    result = None
    try:
        result = int(open(os.path.join(share, "result")).read().strip())
    except (OSError, ValueError):
        pass
    log(f"{name}: wall {wall:.1f} s, qemu cpu {cpu:.1f} s")
    if status == "timeout" or result is None:
        why = status or f"the VM ended without a result (qemu status {proc.returncode})"
        if status == "timeout":
            why = f"timed out after {timeout} s; VM killed"
        print(f"devvm: {name}: FAIL: {why}\n--- console (last 80 lines, {workdir}/console.log)", flush=True)
        print(tail(os.path.join(workdir, "console.log"), 80), flush=True)
        return 1
    if result != 0:
        print(f"devvm: {name}: FAIL (status {result}); logs in {workdir}", flush=True)
        return 1
    print(f"devvm: {name}: PASS", flush=True)
    return 0


def stream(path, pos):
    try:
        with open(path, "rb") as f:
            f.seek(pos)
            data = f.read()
    except OSError:
        return pos
    sys.stdout.write(data.decode(errors="replace"))
    sys.stdout.flush()
    return pos + len(data)


def kill_vm(proc):
    """SIGTERM, then SIGKILL; reaps qemu and returns its resource use."""
    for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 10)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        end = time.monotonic() + wait
        while time.monotonic() < end:
            pid, st, ru = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                proc.returncode = os.waitstatus_to_exitcode(st)
                return ru
            time.sleep(0.05)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cache", default=DEFAULT_CACHE, help="kernel and initramfs cache (default %(default)s)")
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("prepare")
    sub.add_parser("list")
    r = sub.add_parser("run")
    r.add_argument("scenario")
    r.add_argument("--prefix", required=True, help="install prefix of the release build")
    r.add_argument("--out", default=os.path.join(os.getcwd(), "device-runs"), help="where logs go")
    r.add_argument("--timeout", type=int, help="seconds before the VM is killed (default: the scenario's)")
    r.add_argument("--console", action="store_true", help="show the guest console while it runs")
    r.add_argument("--verbose", action="store_true", help="every kernel message on the console")
    a = ap.parse_args()
    if os.geteuid() != 0:
        die("run as root (the guest shares the host's tree through qemu)")
    if a.cmd == "prepare":
        kdir, initrd = prepare(a.cache)
        log(f"kernel {kernel_version(kdir)} in {kdir}; initramfs {initrd}")
        return 0
    if a.cmd == "list":
        print("\n".join(list_scenarios()))
        return 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    return run(a.scenario, a.prefix, a.out, a.cache, a.timeout, a.console, a.verbose)


if __name__ == "__main__":
    sys.exit(main())
