#!/bin/bash
# Second stage of the emulated device, pid 1 in the overlay root: mount the
# kernel file systems, make the device's own files (/etc, /tmp/apps, the
# platform's DHCP script), start syslog, load the drivers of the devices the
# scenario asked for, run the scenario, collect, power off.
set -u
SHARE=/run/device
# shellcheck source=/dev/null
. "$SHARE/env"
# A run that names no machine or start (the power-cut driver): x86, no start-up.
: "${DEV_ARCH:=x86_64}" "${DEV_START:=}"
export PATH=$DEV_SRC/tests/device/platform:/tmp/apps:/opt/devmgmt/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
export DEV_SCENARIO DEV_NAME DEV_SRC DEV_KVER DEV_DEVICES DEV_ARCH DEV_START
export DEV_LIB=$DEV_SRC/tests/device/guest/lib.sh

say() { echo "devvm-boot: $(cut -d" " -f1 /proc/uptime) $*" >/dev/console; }

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
mount -t tmpfs -o mode=0755 tmpfs /media
mount -t tmpfs -o mode=0755 tmpfs /var/log
[[ -e /dev/fd ]] || ln -s /proc/self/fd /dev/fd
mkdir -p /run/devvm /run/netns /run/lock "$SHARE/out"
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
say "stage 2"

# The device's own files: hostname, hosts, no resolver until a program writes one.
hostname device
echo device >/etc/hostname
printf '127.0.0.1\tlocalhost\n127.0.1.1\tdevice\n' >/etc/hosts
rm -f /etc/resolv.conf
mkdir -p /etc/dnsmasq.d /tmp/run /usr/share/udhcpc /etc/udhcpc /lib/modules/"$DEV_KVER"
rm -rf /etc/dnsmasq.d/* /etc/nvram
mount --bind "$DEV_MODULES/$DEV_KVER" /lib/modules/"$DEV_KVER"
# The platform's busybox udhcpc script (the same one the sandbox uses).
for s in /usr/share/udhcpc/default.script /etc/udhcpc/default.script; do
    cp "$DEV_SRC/tests/sandbox/udhcpc.script" "$s"
    chmod 0755 "$s"
done
for a in udhcpc udhcpd; do ln -sf /bin/busybox /usr/local/sbin/$a; done
# ARM: the product's package, installed as on a device; its programs are
# where the package put them.
if [[ -n ${DEV_DEB:-} ]]; then
    dpkg -i "$DEV_DEB" >"$SHARE/out/dpkg.out" 2>&1 || say "dpkg -i $DEV_DEB failed"
    DEV_PREFIX=$(dirname "$(dirname "$(dpkg -L devmgmt | grep '/bin/linkmgr$')")")
fi
export DEV_PREFIX
# The installed programs at /tmp/apps, as on the device.
mkdir -p /tmp/apps
for p in "$DEV_PREFIX"/bin/*; do [[ -x $p ]] && ln -s "$p" /tmp/apps/; done
# The supplicant template shipped with the programs, if the install has one.
tpl=$(find "$DEV_PREFIX" -name wpa_supplicant.conf -type f 2>/dev/null | head -n 1)
[[ -n $tpl ]] && cp "$tpl" /etc/wpa_supplicant.conf

ip link set lo up
busybox syslogd -n -O "$SHARE/syslog" &
for _ in $(seq 50); do [[ -S /dev/log ]] && break; sleep 0.1; done

# What the x86 VGA BIOS leaves behind and the cirrus driver counts on: the
# card's I/O space on (the driver unblanks through port 0x3c0) and the
# colour register addresses (misc output 0x67: with it 0, the card ignores
# the driver's CRTC writes at 0x3d4 and shows an 8x1 screen). The misc
# output register is written through the card's register window, BAR 1.
cirrus_firmware_init() {
    local d
    for d in /sys/bus/pci/devices/*; do
        [[ $(<"$d/vendor") == 0x1013 && $(<"$d/device") == 0x00b8 ]] || continue
        python3 -c '
import mmap, os, sys
dev = sys.argv[1]
with open(dev + "/config", "r+b", buffering=0) as f:
    f.seek(4)
    cmd = int.from_bytes(f.read(2), "little") | 3  # I/O and memory space
    f.seek(4)
    f.write(cmd.to_bytes(2, "little"))
fd = os.open(dev + "/resource1", os.O_RDWR | os.O_SYNC)
m = mmap.mmap(fd, 4096)
m[0x02] = 0x67  # port 0x3c2, the misc output register
m.close()
os.close(fd)
' "$d" || say "cirrus: not set up"
    done
}

# Drivers of the devices asked for; no udev here, so load them by name.
for d in $DEV_DEVICES; do
    case $d in
        nic) modprobe virtio_net ;;
        usb) modprobe -a xhci_pci usb_storage sd_mod vfat nls_utf8 nls_cp437 nls_iso8859_1 ;;
        ahci) modprobe -a ahci sd_mod vfat nls_cp437 nls_iso8859_1 ;;
        sd) modprobe -a sdhci_pci mmc_block vfat nls_utf8 nls_cp437 nls_iso8859_1 ;;
        wifi) modprobe -a cfg80211 mac80211 ;;
        display)
            # No firmware sets the card up on the virt board.
            [[ $DEV_ARCH == x86_64 ]] || cirrus_firmware_init
            modprobe cirrus
            ;;
    esac
done

# The system started by its start script at boot, when the scenario asks.
if [[ $DEV_START == system ]]; then
    say "starting the system"
    /etc/init.d/devmgmt start >"$SHARE/out/init-start.out" 2>&1 || say "the start script failed"
fi

say "running $DEV_NAME"
: >"$SHARE/booted"
cd /tmp || exit 1
bash "$DEV_SCENARIO" >"$SHARE/scenario.log" 2>&1 </dev/null
rc=$?
say "$DEV_NAME ended with status $rc"

# What the device looked like at the end. Each look is bounded: with the
# clock past 2038, tools of a 32-bit time_t can hang (armhf's `ip route`).
{
    echo "--- addresses"; timeout 10 ip -br addr
    echo "--- routes"; timeout 10 ip route
    echo "--- resolver"; cat /etc/resolv.conf 2>&1
    echo "--- nat"; timeout 10 iptables -t nat -S 2>&1
    echo "--- filter"; timeout 10 iptables -S 2>&1
    echo "--- mounts"; cat /proc/mounts
    echo "--- processes"; timeout 10 ps -eo pid,args
} >"$SHARE/out/state.txt" 2>&1
[[ -x /tmp/apps/nvram ]] && timeout 5 /tmp/apps/nvram show >"$SHARE/out/nvram.txt" 2>&1
dmesg >"$SHARE/out/dmesg.txt" 2>&1
echo "$rc" >"$SHARE/result.tmp" && mv "$SHARE/result.tmp" "$SHARE/result"
kill -TERM -1 2>/dev/null
sleep 0.5
sync
echo b >/proc/sysrq-trigger
