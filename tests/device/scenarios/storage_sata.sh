#!/bin/bash
# The SATA disk beside the removable media: the q35 AHCI disk (/dev/sda) is
# the device's own disk. mediamon must never take it for a USB stick: not
# while it has no partition table, not when its partition is mounted by the
# platform at /media/ata_sda, not when that is unmounted; and it still mounts
# a stick plugged next to it (/dev/sdb1) at /media/usb. diskmon stays silent
# and mounts nothing while the disk is mounted and unmounted.
# vm: devices=usb,ahci timeout=600 arches=x86_64,armhf,aarch64
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/storage.sh"

dev_wait_for 10 test -b /dev/sda || dev_fail "no SATA disk"
dev_start_daemon diskmon /tmp/apps/diskmon
mediamon_start

# A fresh disk, no partition table: no mount point made, no mount tried.
wait_passes 3
[[ -e /media/usb ]] && dev_fail "mediamon made /media/usb for the SATA disk: $(dev_daemon_out mediamon)"
dev_log "unpartitioned SATA disk left alone"

# Partitioned and mounted by the platform at its own place.
echo 'start=2048, type=c' | sfdisk -q /dev/sda || dev_fail "sfdisk on the SATA disk"
dev_wait_for 10 test -b /dev/sda1 || dev_fail "no SATA partition"
mkfs.vfat -n SATA /dev/sda1 >/dev/null || dev_fail "mkfs on the SATA disk"
mkdir -p /media/ata_sda
mount /dev/sda1 /media/ata_sda || dev_fail "SATA disk not mounted"
wait_passes 3
[[ -e /media/usb ]] && dev_fail "mediamon made /media/usb for the SATA disk: $(device_at /media/usb)"
dev_log "mounted SATA disk left alone"

# A stick next to the SATA disk.
stick /run/device/stick.img
dev_host usb_plug stick /run/device/stick.img >/dev/null || dev_fail "stick not plugged"
dev_wait_for 30 mounted_at /media/usb || dev_fail "stick not mounted at /media/usb"
dev_assert_eq /dev/sdb1 "$(device_at /media/usb)" "device at /media/usb"
dev_host usb_unplug stick >/dev/null || dev_fail "stick not pulled"
dev_wait_for 20 not_mounted_at /media/usb || dev_fail "/media/usb still mounted after the stick was pulled"
dev_log "stick beside the SATA disk mounted and unmounted"

# The platform unmounts the disk: still not a stick; diskmon silent and alive.
umount /media/ata_sda
wait_passes 3
not_mounted_at /media/usb || dev_fail "$(device_at /media/usb) mounted at /media/usb after the SATA disk was unmounted"
dev_assert kill -0 "$(cat "$DEV_RUN/diskmon.pid")"
dev_assert_eq "hello StartCheckSata!" "$(cat "$DEV_OUT/diskmon.out")" "diskmon output"
mounted_at /media/ata_sda && dev_fail "diskmon mounted the SATA disk itself"
echo PASS
