#!/bin/bash
# diskmon on the simulated device: the banner, a "CheckAta" thread beside the
# main thread, and the mount table read every 3 s whether the disk is there.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/media_lib.sh"

media_setup
mkdir -p /media/ata_sda
"$REAL_MOUNT" -t tmpfs /dev/sda1 /media/ata_sda

sbx_start_daemon diskmon /tmp/apps/diskmon
pid=$(sbx_daemon_pid diskmon)
sbx_wait_for 3 test -s "$MEDIA/mount.calls" || sbx_fail "no mount check"
sbx_assert_eq 2 "$(sbx_threads "$pid")" "threads"
"$REAL_UMOUNT" /media/ata_sda
two_checks() { (($(wc -l <"$MEDIA/mount.calls") >= 2)); }
sbx_wait_for 5 two_checks || sbx_fail "no second check"
sbx_assert_eq "" "$(sort -u "$MEDIA/mount.calls")" "mount arguments"
sbx_assert_eq "hello StartCheckSata!" "$(sbx_daemon_out diskmon)" "diskmon output"
kill -0 "$pid" || sbx_fail "diskmon died"
echo PASS
