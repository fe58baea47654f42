#!/usr/bin/env bash
# Resident memory and CPU per pass of the installed mediamon, in the device
# sandbox, with a USB stick mounted (the steady state: every pass reads both
# tables and the disk tables), as root:
#   bench/storage/footprint.sh STAGE_DIR [passes]
# STAGE_DIR is an installed tree (cmake --install BUILD --prefix STAGE_DIR).
# CPU: mediamon's own run time from /proc/PID/schedstat (ns), and that of the
# shells and tools it waits for (cutime+cstime, clock ticks).
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
stage=$(readlink -f "${1:?usage: footprint.sh STAGE_DIR [passes]}")
exec "$here/../../tests/sandbox/devsandbox" --prefix "$stage" --src "$here/../.." -- bash -c '
    set -euo pipefail
    . "$SANDBOX_LIB"
    . "$SANDBOX_SRC/tests/integration/storage/media_lib.sh"
    passes=$1
    media_setup
    media_diskstats "   8       0 sda 120 0 4096 30 0 0 0 0 0 40 30
   8       1 sda1 100 0 3900 25 0 0 0 0 0 35 25
"
    media_disks "   8        0    7831552 sda
   8        1    7830528 sda1
" sda
    touch /dev/sda /dev/sda1
    sbx_start_daemon mediamon /tmp/apps/mediamon
    pid=$(sbx_daemon_pid mediamon)
    sbx_wait_for 5 media_mounted_at /media/usb || sbx_fail "stick not mounted"
    sleep 1
    read -r run0 _ <"/proc/$pid/schedstat"
    read -r -a st0 <"/proc/$pid/stat"
    sleep $((3 * passes))
    read -r run1 _ <"/proc/$pid/schedstat"
    read -r -a st1 <"/proc/$pid/stat"
    rss=$(awk "/^VmRSS/ {print \$2}" "/proc/$pid/status")
    hwm=$(awk "/^VmHWM/ {print \$2}" "/proc/$pid/status")
    hz=$(getconf CLK_TCK)
    kids=$(( (st1[15] + st1[16] - st0[15] - st0[16]) * 1000000 / hz / passes ))
    echo "mediamon: VmRSS ${rss} kB, VmHWM ${hwm} kB"
    echo "mediamon: CPU per pass $(( (run1 - run0) / passes / 1000 )) us own," \
         "${kids} us in the shells and tools it waited for, over $passes passes"
' footprint "${2:-10}"
