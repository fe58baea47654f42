#!/bin/bash
# The device cannot reach the host's clock or reboot it, and sees its own
# file systems, devices, tools and namespaces.
set -euo pipefail
. "$SANDBOX_LIB"

# --- capabilities: CAP_SYS_MODULE is bit 16, CAP_SYS_BOOT 22, CAP_SYS_TIME 25.
for field in CapBnd CapEff CapPrm; do
    mask=$(awk -v f="$field:" '$1 == f { print $2 }' /proc/self/status)
    (((0x$mask >> 16) & 1)) && sbx_fail "$field has CAP_SYS_MODULE ($mask)"
    (((0x$mask >> 22) & 1)) && sbx_fail "$field has CAP_SYS_BOOT ($mask)"
    (((0x$mask >> 25) & 1)) && sbx_fail "$field has CAP_SYS_TIME ($mask)"
done
(((0x$mask >> 12) & 1)) || sbx_fail "CAP_NET_ADMIN missing ($mask)"

# Probes that change nothing even where they are allowed: settimeofday with no
# time and no zone only checks the permission; reboot with a wrong magic
# number is refused as EINVAL after the permission check.
probe=$(python3 - <<'PY'
import ctypes, errno, os
nr = {"x86_64": (164, 169), "aarch64": (170, 142)}[os.uname().machine]
libc = ctypes.CDLL(None, use_errno=True)
out = []
for name, num, args in (("settimeofday", nr[0], (None, None)),
                        ("reboot", nr[1], (0, 0, 0, None))):
    ctypes.set_errno(0)
    rc = libc.syscall(num, *args)
    out.append("%s=%s" % (name, errno.errorcode.get(ctypes.get_errno(), "OK") if rc else "OK"))
print(" ".join(out))
PY
)
sbx_assert_eq "settimeofday=EPERM reboot=EPERM" "$probe" "clock/reboot probes"
if date -s "@$(date +%s)" >/dev/null 2>&1; then sbx_fail "date -s succeeded"; fi
sbx_assert_eq /run/sandbox/fakebin/reboot "$(command -v reboot)" "reboot in PATH"
[[ ! -e /dev/rtc0 ]] || sbx_fail "/dev/rtc0 is visible"

# --- namespaces and identity
sbx_assert_contains "$(tr '\0' ' ' </proc/1/cmdline)" sandbox-init "pid 1"
sbx_assert_eq device "$(hostname)" hostname

# --- file systems
for d in /tmp /run /media /dev /dev/shm; do
    sbx_assert_eq tmpfs "$(findmnt -n -o FSTYPE --mountpoint "$d" | tail -n1)" "$d"
done
for d in /etc /var /usr; do
    sbx_assert_eq overlay "$(findmnt -n -o FSTYPE --mountpoint "$d" | tail -n1)" "$d"
done
sbx_assert_eq sysfs "$(findmnt -n -o FSTYPE --mountpoint /sys | tail -n1)" /sys
# What the programs under test do; the host check lives in host_cleanup.sh.
ln -s /bin/busybox /bin/udhcpd
echo x >/etc/sbx-selftest && echo x >/var/sbx-selftest && echo x >/usr/bin/sbx-selftest
[[ -L /usr/bin/udhcpd ]] || sbx_fail "/bin/udhcpd link missing"
# Everything else of the host is read-only; the device's own sysctls are not.
for f in /sbx-selftest /root/sbx-selftest "$SANDBOX_SRC/sbx-selftest" /sys/sbx-selftest; do
    if : 2>/dev/null >"$f"; then sbx_fail "$f is writable"; fi
done
echo 1 >/proc/sys/net/ipv4/ip_forward || sbx_fail "ip_forward not writable"

# The device's own small files.
[[ ! -e /etc/resolv.conf ]] || sbx_fail "host /etc/resolv.conf visible"
sbx_assert_eq "127.0.1.1 device" "$(getent hosts device | tr -s ' ')" "own name"
[[ -d /tmp/run && -d /etc/dnsmasq.d ]] || sbx_fail "platform directories missing"

# --- /dev
[[ -S /dev/log ]] || sbx_fail "/dev/log is not a socket"
for n in null zero full random urandom tty ptmx; do
    [[ -c /dev/$n ]] || sbx_fail "/dev/$n missing"
done
[[ $(head -c 4 /dev/zero | od -An -tx1 | tr -d ' ') == 00000000 ]] || sbx_fail "/dev/zero"
[[ -d /dev/pts ]] || sbx_fail "/dev/pts missing"
python3 -c 'import os; m, s = os.openpty(); os.close(m); os.close(s)' || sbx_fail "no pty"

# --- tools
sbx_assert_eq /run/sandbox/fakebin "$(echo "$PATH" | cut -d: -f1)" "PATH[0]"
sbx_assert_eq /run/sandbox/busybox "$(echo "$PATH" | cut -d: -f2)" "PATH[1]"
sbx_assert_eq /opt/devmgmt/bin "$(echo "$PATH" | cut -d: -f3)" "PATH[2]"
sbx_assert_eq /tmp/apps "$(echo "$PATH" | cut -d: -f4)" "PATH[3]"
# The unpacked NTP server and passphrase tool, never the host's.
sbx_assert_eq /opt/devmgmt/bin/chronyd "$(command -v chronyd)" "chronyd in PATH"
sbx_assert_eq /opt/devmgmt/bin/wpa_passphrase "$(command -v wpa_passphrase)" "wpa_passphrase in PATH"
sbx_assert_eq /bin/busybox "$(readlink "$(command -v udhcpc)")" "udhcpc"
for s in /usr/share/udhcpc/default.script /etc/udhcpc/default.script; do
    [[ -x $s ]] || sbx_fail "$s missing"
done
if [[ -n ${SANDBOX_PREFIX:-} && -d $SANDBOX_PREFIX/bin ]]; then
    for p in "$SANDBOX_PREFIX"/bin/*; do
        [[ -x /tmp/apps/${p##*/} ]] || sbx_fail "/tmp/apps/${p##*/} missing"
    done
fi

# --- network: only the device's links, four upstreams
links=$(ip -o link show | awk -F': ' '{ print $2 }' | sed 's/@.*//' | sort | tr '\n' ' ')
sbx_assert_eq "eth0 lo ppp0 usb0 wlan0 " "$links" "device links"
sbx_assert_eq "up-eth0 up-ppp0 up-usb0 up-wlan0 " \
    "$(ip netns list | awk '{ print $1 }' | sort | tr '\n' ' ')" "upstream namespaces"
echo "isolation: ok"
