#!/bin/bash
# Storage: mediamon with USB sticks hot-plugged on qemu's xHCI (usb-storage):
# a partitioned FAT stick is mounted at /media/usb and unmounted when pulled;
# a stick holding the update marker starts the update once (the reboot into
# recovery is recorded, not carried out). The SD card (sdhci-pci + sd-card,
# /dev/mmcblk0) is mounted at /media/sdcard and unmounted when ejected.
# Both media are mounted nosuid,nodev with root's files that no other user
# may write (no one else can plant the update marker), whatever the umask
# mediamon was started with.
# vm: devices=usb,sd timeout=600 arches=x86_64,armhf,aarch64
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/storage.sh"

# The SD card, formatted whole.
dev_wait_for 10 test -b /dev/mmcblk0 || dev_fail "no SD card (sdhci-pci)"
mkfs.vfat -n SDCARD /dev/mmcblk0 >/dev/null || dev_fail "mkfs on the SD card"

umask 000
mediamon_start
umask 022

# SD card present at start: mounted at its own place.
dev_wait_for 20 mounted_at /media/sdcard || dev_fail "SD card not mounted"
dev_assert_eq /dev/mmcblk0 "$(device_at /media/sdcard)" "SD card device"
dev_log "SD card mounted at /media/sdcard"
why=$(medium_is_locked /media/sdcard) || dev_fail "SD card open to others: $why"
wait_passes 2
not_mounted_at /media/usb || dev_fail "$(device_at /media/usb) mounted at /media/usb with no stick plugged"

# A stick with a file: mounted, readable, unmounted when pulled.
echo "hello from the stick" >/tmp/hello.txt
stick /run/device/stick1.img /tmp/hello.txt
dev_host usb_plug stick1 /run/device/stick1.img >/dev/null || dev_fail "stick not plugged"
dev_wait_for 30 mounted_at /media/usb || dev_fail "stick not mounted at /media/usb: $(cat /proc/mounts)"
dev_assert_eq /dev/sda1 "$(device_at /media/usb)" "stick device"
dev_assert_contains "$(grep ' /media/usb ' /proc/mounts)" "utf8" "stick mount options"
dev_assert_eq "hello from the stick" "$(cat /media/usb/hello.txt)" "file on the stick"
dev_log "stick mounted: $(grep ' /media/usb ' /proc/mounts)"
why=$(medium_is_locked /media/usb) || dev_fail "stick open to others: $why"
dev_assert_eq "hello from the stick" "$(cat /media/usb/hello.txt)" "file on the stick after nobody's tries"
dev_log "stick and card: nosuid,nodev, root's, not writable by nobody"
dev_host usb_unplug stick1 >/dev/null || dev_fail "stick not pulled"
dev_wait_for 20 not_mounted_at /media/usb || dev_fail "/media/usb still mounted after the stick was pulled"
dev_log "stick unmounted after removal"
# With no stick in, the marker cannot be planted in the mount point either.
dev_assert_eq "755 0:0" "$(stat -c '%a %u:%g' /media/usb)" "mount point of the stick"
as_nobody touch /media/usb/blue_crest_update.ini 2>/dev/null
test ! -e /media/usb/blue_crest_update.ini || dev_fail "nobody planted the marker in the empty mount point"

# A stick with the update marker: flag file, sync, one reboot into recovery.
: >/tmp/blue_crest_update.ini
stick /run/device/stick2.img /tmp/blue_crest_update.ini
dev_host usb_plug stick2 /run/device/stick2.img >/dev/null || dev_fail "update stick not plugged"
dev_wait_for 30 mounted_at /media/usb || dev_fail "update stick not mounted"
dev_wait_for 20 test -e /var/blue_crest_update_flag || dev_fail "no update flag file"
why=$(medium_is_locked /media/usb) || dev_fail "update stick open to others: $why"
dev_wait_for 10 more_than 0 calls "reboot recovery" || dev_fail "no reboot into recovery requested"
wait_passes 3
dev_assert_eq 1 "$(calls 'reboot recovery')" "reboot requests while the stick stays in"
dev_log "update started once"
dev_host usb_unplug stick2 >/dev/null || dev_fail "update stick not pulled"
dev_wait_for 20 not_mounted_at /media/usb || dev_fail "update stick still mounted"
dev_wait_for 20 test ! -e /var/blue_crest_update_flag || dev_fail "flag file kept after the stick left"

# The SD card is ejected: unmounted.
dev_host media_eject sdcard >/dev/null || dev_fail "SD card not ejected"
dev_wait_for 30 not_mounted_at /media/sdcard || dev_fail "/media/sdcard still mounted after the card left"
dev_log "SD card unmounted after ejection"

echo PASS
