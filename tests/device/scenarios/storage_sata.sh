#!/bin/bash
# The SATA disk beside the removable media: the q35 AHCI disk (/dev/sda, one
# FAT partition) is the device's own disk, mounted by the platform at
# /media/ata_sda. mediamon must not take it for a USB stick, and still mounts
# a stick plugged next to it (/dev/sdb1) at /media/usb. diskmon stays silent
# and mounts nothing while the disk is mounted and unmounted.
# vm: devices=usb,ahci timeout=600
set -uo pipefail
. "$DEV_LIB"

mounted_at() { grep -q " $1 " /proc/mounts; }
not_mounted_at() { ! mounted_at "$1"; }
device_at() { awk -v m="$1" '$2 == m { print $1 }' /proc/mounts; }

dev_wait_for 10 test -b /dev/sda || dev_fail "no SATA disk"
echo 'start=2048, type=c' | sfdisk -q /dev/sda || dev_fail "sfdisk on the SATA disk"
dev_wait_for 10 test -b /dev/sda1 || dev_fail "no SATA partition"
mkfs.vfat -n SATA /dev/sda1 >/dev/null || dev_fail "mkfs on the SATA disk"
mkdir -p /media/ata_sda
mount /dev/sda1 /media/ata_sda || dev_fail "SATA disk not mounted"

dev_start_daemon diskmon /tmp/apps/diskmon
dev_start_daemon mediamon /tmp/apps/mediamon
dev_wait_for 10 grep -q 'hello StartCheckSata!' "$DEV_OUT/mediamon.out" || dev_fail "no mediamon banner"
sleep 10 # three passes of mediamon
not_mounted_at /media/usb || dev_fail "$(device_at /media/usb) (the SATA disk) mounted at /media/usb with no stick plugged"

# A stick next to the SATA disk.
truncate -s 32M /run/device/stick.img
echo 'start=2048, type=c' | sfdisk -q /run/device/stick.img || dev_fail "sfdisk stick"
mkfs.vfat -F 16 -n STICK --offset 2048 /run/device/stick.img 31744 >/dev/null || dev_fail "mkfs.vfat stick"
dev_host usb_plug stick /run/device/stick.img >/dev/null || dev_fail "stick not plugged"
dev_wait_for 30 mounted_at /media/usb || dev_fail "stick not mounted at /media/usb"
dev_assert_eq /dev/sdb1 "$(device_at /media/usb)" "device at /media/usb"
dev_host usb_unplug stick >/dev/null || dev_fail "stick not pulled"
dev_wait_for 20 not_mounted_at /media/usb || dev_fail "/media/usb still mounted after the stick was pulled"

# diskmon: silent beside the disk mounted and unmounted, and alive.
umount /media/ata_sda
sleep 7
dev_assert kill -0 "$(cat "$DEV_RUN/diskmon.pid")"
dev_assert_eq "hello StartCheckSata!" "$(cat "$DEV_OUT/diskmon.out")" "diskmon output"
mounted_at /media/ata_sda && dev_fail "diskmon mounted the SATA disk itself"
echo PASS
