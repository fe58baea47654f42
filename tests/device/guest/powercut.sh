#!/bin/bash
# One boot of a power-cut run (tests/device/powercut.py runs this as the
# scenario, boot after boot of one disk image). The settings disk (/dev/vda)
# is mounted where the store saves its copy; the store's saved values are
# checked against the writer's log on the share; then, unless this is the
# last boot, the writer sets and commits until the host cuts the power.
#   share/pc/fs      ext4 or f2fs
#   share/pc/boot    this boot's number; share/pc/final when it is the last
#   share/pc/acks.log, share/pc/check-N.json, share/pc/times-N
set -uo pipefail
# shellcheck source=/dev/null
. "$DEV_LIB"
PC=/run/device/pc
fs=$(cat "$PC/fs")
boot=$(cat "$PC/boot")
writer=$DEV_SRC/tests/device/guest/settings_writer.py

modprobe -a virtio_blk "$fs" || dev_fail "no $fs or virtio_blk module"
dev_wait_for 10 test -b /dev/vda || dev_fail "no settings disk"
mkdir -p /etc/nvram
t0=$EPOCHREALTIME
mount -t "$fs" /dev/vda /etc/nvram || dev_fail "the settings disk does not mount"
t1=$EPOCHREALTIME
up=$(cut -d" " -f1 /proc/uptime)
python3 "$writer" check "$PC/acks.log" "$PC/check-$boot.json"
rc=$?
t2=$EPOCHREALTIME
echo "mount $(dev_elapsed "$t0" "$t1") check $(dev_elapsed "$t1" "$t2") uptime_at_mount $up" >"$PC/times-$boot"
((rc == 0)) || dev_fail "boot $boot: the saved settings do not hold after the cut"
dev_log "boot $boot: settings hold ($(cat "$PC/check-$boot.json"))"

if [[ -e $PC/final ]]; then
    umount /etc/nvram || dev_fail "the settings disk does not unmount"
    echo PASS
    exit 0
fi

rm -f "$PC/writing" "$PC/writing.setup" "$PC/writing.linkmgr"
python3 "$writer" write "$PC/acks.log" "$PC/writing" "$DEV_OUT/linkmgr-$boot.out" \
    >"$DEV_OUT/writer-$boot.out" 2>&1 &
wpid=$!
dev_wait_for 60 test -e "$PC/writing.setup" || dev_fail "the writer did not set up: $(cat "$DEV_OUT/writer-$boot.out")"
dev_start_daemon "linkmgr-$boot" /tmp/apps/linkmgr
port_bound() { grep -q ':0A8C ' /proc/net/udp; }
dev_wait_for 60 port_bound || dev_fail "linkmgr does not listen on UDP 2700"
: >"$PC/writing.linkmgr"
wait "$wpid"
dev_fail "the writer ended before the cut: $(tail -n 3 "$DEV_OUT/writer-$boot.out")"
