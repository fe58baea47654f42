#!/bin/bash
# diskmon on the simulated device: the banner, a "CheckAta" thread beside the
# main thread watching the kernel's mount table (no mount or grep started),
# and a look at the table whenever it changes, the disk there or not.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/media_lib.sh"

media_setup
mkdir -p /media/ata_sda
"$REAL_MOUNT" -t tmpfs /dev/sda1 /media/ata_sda

sbx_start_daemon diskmon /tmp/apps/diskmon
pid=$(sbx_daemon_pid diskmon)
watching() { [[ $(readlink "/proc/$pid/fd/"* 2>/dev/null) == *"/mounts"* ]]; }
sbx_wait_for 5 watching || sbx_fail "the mount table is not watched"
sbx_assert_eq 2 "$(sbx_threads "$pid")" "threads"
tid=$(ls "/proc/$pid/task" | grep -v "^$pid\$")
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/task/$tid/status"; }
before=$(switches)
woke() { (($(switches) > before)); }
"$REAL_UMOUNT" /media/ata_sda
sbx_wait_for 5 woke || sbx_fail "no look at the table after the disk was unmounted"
before=$(switches)
"$REAL_MOUNT" -t tmpfs /dev/sda1 /media/ata_sda
sbx_wait_for 5 woke || sbx_fail "no look at the table after the disk was mounted"
sbx_assert_eq "" "$(media_calls mount)" "mount started by diskmon"
sbx_assert_eq "hello StartCheckSata!" "$(sbx_daemon_out diskmon)" "diskmon output"
kill -0 "$pid" || sbx_fail "diskmon died"
echo PASS
