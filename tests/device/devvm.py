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

# Modules the first stage needs to reach the root share, in load order
# (those a kernel has built in are skipped).
EARLY_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay"]

QBOOT = "/usr/share/qemu/qboot.rom"
PL031_BASE = 0x09010000  # the virt board's RTC

# One description per machine type. "rootfs": the guest's root is a root
# filesystem built from Debian's packages for debarch (rootfs.sh) instead of
# the host's own /, and the programs come as the product's .deb.
MACHINES = {
    "x86_64": {"qemu": "qemu-system-x86_64", "machine": ["-machine", "q35"], "debarch": "amd64",
               "kernel_meta": "linux-image-amd64", "console": "ttyS0", "rootfs": False,
               "cmdline": ["clocksource=hpet"], "rtc": "mc146818rtc"},
    "armhf": {"qemu": "qemu-system-arm", "machine": ["-machine", "virt", "-cpu", "cortex-a15"],
              "debarch": "armhf", "kernel_meta": "linux-image-armmp-lpae", "console": "ttyAMA0",
              "rootfs": True, "cmdline": [], "rtc": "pl031"},
    "aarch64": {"qemu": "qemu-system-aarch64", "machine": ["-machine", "virt", "-cpu", "cortex-a57"],
                "debarch": "arm64", "kernel_meta": "linux-image-arm64", "console": "ttyAMA0",
                "rootfs": True, "cmdline": [], "rtc": "pl031"},
}


def log(msg):
    print(f"devvm: {msg}", flush=True)


def die(msg):
    print(f"devvm: error: {msg}", file=sys.stderr, flush=True)
    sys.exit(2)


# ---------------------------------------------------------------- kernel ---

def host_debarch():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()


def foreign_arch(debarch):
    """apt must know debarch to name its packages; added once."""
    if debarch == host_debarch():
        return
    have = subprocess.run(["dpkg", "--print-foreign-architectures"], capture_output=True, text=True).stdout.split()
    if debarch not in have:
        subprocess.run(["dpkg", "--add-architecture", debarch], check=True)
        subprocess.run(["apt-get", "update", "-qq", "-o", "DPkg::Lock::Timeout=900"], check=True)


def kernel_package(mach):
    """The kernel package that the machine's meta package points at today."""
    meta = mach["kernel_meta"]
    if mach["debarch"] != host_debarch():
        meta += ":" + mach["debarch"]
    try:
        out = subprocess.run(["apt-cache", "depends", meta],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Depends: linux-image-"):
            return line.split()[1].split(":")[0]
    return None


def cached_kernels(cache, mach):
    flavour = mach["kernel_meta"][len("linux-image-"):]
    return sorted(d for d in glob.glob(os.path.join(cache, f"kernel-*-{flavour}"))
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


def prepare_kernel(cache, mach):
    """Returns the kernel directory: root/ (dpkg -x), vmlinux (x86), version."""
    os.makedirs(cache, exist_ok=True)
    foreign_arch(mach["debarch"])
    pkg = kernel_package(mach)
    if pkg is None:
        have = cached_kernels(cache, mach)
        if not have:
            die(f"cannot tell the kernel package (apt-cache depends {mach['kernel_meta']}) and none is cached")
        return have[-1]
    ver = pkg[len("linux-image-"):]
    kdir = os.path.join(cache, f"kernel-{ver}")
    if os.path.exists(os.path.join(kdir, "ready")):
        return kdir
    log(f"fetching {pkg} into {cache}")
    tmp = kdir + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    apt_download(pkg if mach["debarch"] == host_debarch() else f"{pkg}:{mach['debarch']}", tmp)
    deb = glob.glob(os.path.join(tmp, "*.deb"))[0]
    subprocess.run(["dpkg", "-x", deb, os.path.join(tmp, "root")], check=True)
    os.unlink(deb)
    subprocess.run(["depmod", "-b", os.path.join(tmp, "root"), ver], check=True)
    if mach["debarch"] == "amd64":
        # qboot wants the ELF; ARM's qemu loads the zImage or Image itself.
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
        if n in deps:  # not a module: built in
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


def build_initramfs(cache, kdir, rootfs=None):
    """busybox + its libraries + the early modules. busybox is the host's
    (x86) or the static one of the ARM root filesystem."""
    ver = kernel_version(kdir)
    if rootfs:
        busybox = os.path.join(rootfs, "bin", "busybox")
        libs = []
    else:
        busybox = os.path.realpath("/bin/busybox")
        libs = shared_libs(busybox)
    base, order = module_load_order(kdir, ver, EARLY_MODULES)
    init = open(os.path.join(HERE, "initramfs-init"), "rb").read()
    inputs = [busybox] + libs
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
    for lib in libs:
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


def rootfs_key(debarch):
    """Names the root filesystem after what it is built from."""
    h = hashlib.sha256(debarch.encode())
    for f in ("rootfs.sh", "rootfs.packages"):
        h.update(open(os.path.join(HERE, f), "rb").read())
    return h.hexdigest()[:16]


def prepare_rootfs(cache, mach):
    """The machine's root filesystem, built when its recipe changed."""
    debarch = mach["debarch"]
    rdir = os.path.join(cache, f"rootfs-{debarch}-{rootfs_key(debarch)}")
    if os.path.exists(rdir + ".ready"):
        return rdir
    log(f"building the {debarch} root filesystem into {rdir} (mmdebstrap)")
    tmp = rdir + ".tmp"
    subprocess.run([os.path.join(HERE, "rootfs.sh"), debarch, tmp], check=True)
    shutil.rmtree(rdir, ignore_errors=True)
    os.rename(tmp, rdir)
    open(rdir + ".ready", "w").close()
    # Older recipes of this architecture are of no further use.
    for old in glob.glob(os.path.join(cache, f"rootfs-{debarch}-*.ready")):
        if old != rdir + ".ready":
            os.unlink(old)
            shutil.rmtree(old[:-len(".ready")], ignore_errors=True)
    return rdir


def prepare(cache, mach):
    """Idempotent; serialised between concurrent runs by a lock file."""
    os.makedirs(cache, exist_ok=True)
    # One lock per machine type: their files are apart, and a root
    # filesystem build takes minutes.
    lock = "lock" if mach["debarch"] == "amd64" else f"lock-{mach['debarch']}"
    with open(os.path.join(cache, lock), "w") as lk:
        fcntl.flock(lk, fcntl.LOCK_EX)
        kdir = prepare_kernel(cache, mach)
        rootfs = prepare_rootfs(cache, mach) if mach["rootfs"] else None
        initrd = build_initramfs(cache, kdir, rootfs)
    return kdir, initrd, rootfs


# ------------------------------------------------------------- scenarios ---

def scenario_path(name):
    p = os.path.join(HERE, "scenarios", name + ".sh")
    if not os.path.exists(p):
        die(f"no scenario {name} ({p})")
    return p


def scenario_options(path):
    """'# vm: key=value ...' header lines of a scenario."""
    opts = {"devices": "", "timeout": "300", "mem": "384", "arches": "x86_64", "start": ""}
    with open(path) as f:
        for line in f:
            if line.startswith("# vm:"):
                for kv in line[len("# vm:"):].split():
                    k, _, v = kv.partition("=")
                    opts[k] = v
    opts["devices"] = [d for d in opts["devices"].split(",") if d]
    opts["arches"] = opts["arches"].split(",")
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

    def __init__(self, share, qmp, workdir, rtc="mc146818rtc"):
        self.rtc = rtc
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
        if cmd == "rtc_date" and self.rtc == "pl031":
            # The PL031 model has no date property: its data register (the
            # count of seconds, 32 bits unsigned) read as the CPU would.
            out = q.cmd("human-monitor-command", **{"command-line": f"xp /1wx {PL031_BASE:#x}"})
            try:
                secs = int(out.split(":")[1].split()[0], 16)
            except (IndexError, ValueError):
                raise RuntimeError(f"PL031 read: {out!r}")
            return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(secs))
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

def qemu_command(mach, kdir, initrd, opts, workdir, share, rootfs=None, extra_shares=(), verbose=False):
    devices = opts["devices"]
    cmdline = [f"console={mach['console']}"] + mach["cmdline"] + [
        "panic=-1", "loglevel=7" if verbose else "loglevel=4",
        "usb_storage.delay_use=0", "mitigations=off", "rdinit=/init"]
    q = [mach["qemu"], "-nodefaults", "-no-user-config", "-no-reboot"] + mach["machine"] + [
         "-accel", "tcg,tb-size=128", "-smp", "1",
         "-m", f"{opts['mem']}M", "-display", "none",
         "-chardev", f"file,id=con,path={workdir}/console.log", "-serial", "chardev:con",
         "-qmp", f"unix:{workdir}/qmp.sock,server=on,wait=off",
         "-initrd", initrd,
         "-virtfs", f"local,path={rootfs or '/'},mount_tag=root,readonly=on,security_model=none,multidevs=remap",
         "-virtfs", f"local,path={share},mount_tag=share,security_model=none,multidevs=remap"]
    for tag, path in extra_shares:
        q += ["-virtfs", f"local,path={path},mount_tag={tag},readonly=on,security_model=none,multidevs=remap"]
    if mach["debarch"] != "amd64":
        return q + arm_devices(kdir, devices, opts, workdir, cmdline)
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
    q += bus_devices(devices, opts, workdir, own_ahci=False)
    q += ["-append", " ".join(cmdline)]
    return q


def bus_devices(devices, opts, workdir, own_ahci):
    """The scenario's devices on the PCI bus, in one order on every machine
    (the guest names them in that order). own_ahci: the board has no AHCI
    controller of its own (q35 has one, the virt board none)."""
    q = []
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
        q += (["-device", "ahci,id=ahci"] if own_ahci else []) + [
              "-drive", f"if=none,id=sata0,file={img},format=raw",
              "-device", f"ide-hd,drive=sata0,bus={'ahci.0' if own_ahci else 'ide.0'},serial=devvm-sata"]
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
    return q


def arm_devices(kdir, devices, opts, workdir, cmdline):
    """The virt board's devices: PL011 console and PL031 RTC are the
    board's own; the rest sit on its PCIe bus."""
    ver = kernel_version(kdir)
    q = ["-kernel", os.path.join(kdir, "root", "boot", f"vmlinuz-{ver}")]
    if "display" in devices:
        # Cirrus on PCI: the cirrus DRM driver sets its own mode (no BIOS
        # here) and offers RGB565, as on x86.
        q += ["-device", "cirrus-vga"]
        cmdline.append("video=1024x768-16")
    q += bus_devices(devices, opts, workdir, own_ahci=True)
    return q + ["-append", " ".join(cmdline)]


def package_path(deb, mach):
    """DEB itself, or the newest devmgmt .deb of the machine's arch in DEB."""
    if os.path.isdir(deb):
        found = sorted(glob.glob(os.path.join(deb, f"devmgmt_*_{mach['debarch']}.deb")), key=os.path.getmtime)
        if not found:
            die(f"no devmgmt_*_{mach['debarch']}.deb in {deb}")
        deb = found[-1]
    if not os.path.isfile(deb):
        die(f"{deb}: no such package")
    return os.path.abspath(deb)


def write_share(share, script, name, prefix, kdir, devices, extra=()):
    """The scenario share: the second stage's path and its environment (no
    DEV_PREFIX without a prefix: the ARM machines install the package)."""
    os.makedirs(os.path.join(share, "out"), exist_ok=True)
    with open(os.path.join(share, "boot-path"), "w") as f:
        f.write(os.path.join(HERE, "guest", "boot.sh"))
    env = [("DEV_SCENARIO", script), ("DEV_NAME", name), ("DEV_SRC", SRC), ("DEV_KVER", kernel_version(kdir)),
           ("DEV_MODULES", os.path.join(kdir, "root", "lib", "modules")), ("DEV_DEVICES", " ".join(devices))]
    if prefix is not None:
        env.append(("DEV_PREFIX", os.path.abspath(prefix)))
    with open(os.path.join(share, "env"), "w") as f:
        for k, v in env + list(extra):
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


def run(name, prefix, out, cache, timeout=None, console=False, verbose=False, arch="x86_64", deb=None):
    mach = MACHINES[arch]
    path = scenario_path(name)
    opts = scenario_options(path)
    if arch not in opts["arches"]:
        die(f"scenario {name} is not for {arch} (# vm: arches=...)")
    if timeout is None:
        timeout = int(opts["timeout"])
    if mach["rootfs"]:
        if deb is None:
            die(f"{arch} installs the programs from the product's package: give --deb")
        deb = package_path(deb, mach)
    elif prefix is None or not os.path.isdir(os.path.join(prefix, "bin")):
        die(f"{prefix}/bin missing: install the release build there first (cmake --install BUILD --prefix {prefix})")
    kdir, initrd, rootfs = prepare(cache, mach)
    workdir = os.path.abspath(os.path.join(out, name if arch == "x86_64" else f"{arch}-{name}"))
    shutil.rmtree(workdir, ignore_errors=True)
    share = os.path.join(workdir, "share")
    env = [("DEV_ARCH", arch), ("DEV_START", opts["start"] if mach["rootfs"] else "")]
    extra = []
    if mach["rootfs"]:
        # Not the host's /: the checkout and the kernel's modules come as
        # shares of their own, at their host paths; the package in the share.
        os.makedirs(os.path.join(share, "pkg"))
        shutil.copy(deb, os.path.join(share, "pkg"))
        env.append(("DEV_DEB", "/run/device/pkg/" + os.path.basename(deb)))
        extra = [("src", SRC), ("kmod", os.path.join(kdir, "root", "lib", "modules"))]
        with open(os.path.join(share, "mounts"), "w") as f:
            for tag, p in extra:
                f.write(f"{tag} {p}\n")
    write_share(share, path, name, None if mach["rootfs"] else prefix, kdir, opts["devices"], env)
    cmd = qemu_command(mach, kdir, initrd, opts, workdir, share, rootfs, extra, verbose)

    log(f"{name}: booting {arch} ({', '.join(opts['devices']) or 'no extra devices'}), timeout {timeout} s, logs in {workdir}")
    t0 = time.monotonic()
    proc = launch(cmd, workdir)
    deadline = t0 + timeout
    qmp = host = None
    status = None
    rusage = None
    con_pos = 0
    try:
        qmp = Qmp(os.path.join(workdir, "qmp.sock"), t0 + 30)
        host = HostRequests(share, qmp, workdir, mach["rtc"])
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
    ap.add_argument("--arch", default="x86_64", choices=sorted(MACHINES), help="machine type (default %(default)s)")
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("prepare")
    sub.add_parser("list")
    r = sub.add_parser("run")
    r.add_argument("scenario")
    r.add_argument("--prefix", help="install prefix of the release build (x86_64)")
    r.add_argument("--deb", help="the product's package, or a directory holding it (ARM)")
    r.add_argument("--out", default=os.path.join(os.getcwd(), "device-runs"), help="where logs go")
    r.add_argument("--timeout", type=int, help="seconds before the VM is killed (default: the scenario's)")
    r.add_argument("--console", action="store_true", help="show the guest console while it runs")
    r.add_argument("--verbose", action="store_true", help="every kernel message on the console")
    a = ap.parse_args()
    if os.geteuid() != 0:
        die("run as root (the guest shares the host's tree through qemu)")
    mach = MACHINES[a.arch]
    if a.cmd == "prepare":
        kdir, initrd, rootfs = prepare(a.cache, mach)
        log(f"kernel {kernel_version(kdir)} in {kdir}; initramfs {initrd}" + (f"; root {rootfs}" if rootfs else ""))
        return 0
    if a.cmd == "list":
        print("\n".join(list_scenarios()))
        return 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    return run(a.scenario, a.prefix, a.out, a.cache, a.timeout, a.console, a.verbose, a.arch, a.deb)


if __name__ == "__main__":
    sys.exit(main())
