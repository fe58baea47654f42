#!/bin/bash
# mediamon on the simulated device: a USB stick and an SD card (already
# mounted elsewhere) come, the stick's update marker reboots into recovery
# once, the stick goes again.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/media_lib.sh"

media_setup
media_diskstats "   8       0 sda 120 0 4096 30 0 0 0 0 0 40 30
   8       1 sda1 100 0 3900 25 0 0 0 0 0 35 25
 179       0 mmcblk0 80 0 2048 20 0 0 0 0 0 30 20
 179       1 mmcblk0p1 60 0 1900 15 0 0 0 0 0 25 15
"
media_disks "   8        0    7831552 sda
   8        1    7830528 sda1
 179        0   31166976 mmcblk0
 179        1   31162880 mmcblk0p1
" sda mmcblk0
touch /dev/sda /dev/sda1 /dev/mmcblk0 /dev/mmcblk0p1
touch "$MEDIA/stick/blue_crest_update.ini"
mkdir -p /run/card-elsewhere
"$REAL_MOUNT" -t tmpfs /dev/mmcblk0p1 /run/card-elsewhere

sbx_start_daemon mediamon /tmp/apps/mediamon
sbx_wait_for 5 media_mounted_at /media/usb || sbx_fail "stick not mounted at /media/usb"
sbx_wait_for 5 media_mounted_at /media/sdcard || sbx_fail "card not mounted at /media/sdcard"
sbx_assert_eq "hello StartCheckSata!" "$(sbx_daemon_out mediamon)" "mediamon output"
sbx_assert_eq "" "$(sbx_fake_calls fdisk)" "fdisk calls (the kernel's tables are read)"
sbx_assert_eq "-t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb
-t auto -o nosuid,nodev,uid=0,gid=0,umask=022 /dev/mmcblk0p1 /media/sdcard" "$(media_calls mount)" "mount calls"
sbx_assert_eq "/dev/mmcblk0p1" "$(media_calls umount)" "umount calls"
media_mounted_at /run/card-elsewhere && sbx_fail "card still mounted elsewhere"
sbx_assert_eq "/dev/sda1 /media/usb tmpfs" "$(awk '$2 == "/media/usb" {print $1, $2, $3}' /proc/mounts)"

# The marker on the stick: one reboot into recovery, about 8 s after start.
rebooted() { [[ -n $(sbx_fake_calls reboot) ]]; }
sbx_wait_for 12 rebooted || sbx_fail "no reboot"
sbx_assert_eq "recovery" "$(sbx_fake_calls reboot)" "reboot calls"
sbx_assert test -e /var/blue_crest_update_flag

# Stick pulled: unmounted on the next pass, the flag removed after it.
rm -f /dev/sda /dev/sda1
media_disks " 179        0   31166976 mmcblk0
 179        1   31162880 mmcblk0p1
" mmcblk0
media_diskstats " 179       0 mmcblk0 80 0 2048 20 0 0 0 0 0 30 20
 179       1 mmcblk0p1 60 0 1900 15 0 0 0 0 0 25 15
"
usb_unmounted() { ! media_mounted_at /media/usb; }
flag_gone() { [[ ! -e /var/blue_crest_update_flag ]]; }
sbx_wait_for 5 usb_unmounted || sbx_fail "stick not unmounted"
sbx_wait_for 8 flag_gone || sbx_fail "flag not removed"
sbx_assert_eq "/dev/mmcblk0p1
/media/usb" "$(media_calls umount)" "umount calls"
sbx_assert_eq "recovery" "$(sbx_fake_calls reboot)" "reboot calls"
media_mounted_at /media/sdcard || sbx_fail "card lost its mount"
kill -0 "$(sbx_daemon_pid mediamon)" || sbx_fail "mediamon died"
echo PASS
