#!/usr/bin/env bash
# Resident memory and CPU per pass of the installed appwatch, in the device
# sandbox, with all eight watched programs running (stand-ins), as root:
#   bench/watchdogs/footprint.sh STAGE_DIR [passes]
# STAGE_DIR is an installed tree (cmake --install BUILD --prefix STAGE_DIR).
# CPU is the process's own run time from /proc/PID/schedstat (ns), children
# included from /proc/PID/stat; a pass is eight checks and 13 s of waits.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
stage=$(readlink -f "${1:?usage: footprint.sh STAGE_DIR [passes]}")
exec "$here/../../tests/sandbox/devsandbox" --prefix "$stage" --src "$here/../.." -- bash -c '
    set -euo pipefail
    . "$SANDBOX_LIB"
    passes=$1
    for name in wlanmgr linksel cmdrelay reachmon uiserv taskctl coreapp portctl; do
        sbx_start_daemon "standin-$name" bash -c "exec -a $name-standin sleep 3600"
    done
    sleep 0.5
    sbx_start_daemon appwatch /tmp/apps/appwatch
    pid=$(sbx_daemon_pid appwatch)
    # Past the 3 s start wait, then whole passes.
    sleep 3.5
    read -r run0 _ <"/proc/$pid/schedstat"
    sleep $((13 * passes))
    read -r run1 _ <"/proc/$pid/schedstat"
    read -r -a st <"/proc/$pid/stat"
    rss=$(awk "/^VmRSS/ {print \$2}" "/proc/$pid/status")
    hwm=$(awk "/^VmHWM/ {print \$2}" "/proc/$pid/status")
    procs=$(ls -d /proc/[0-9]* | wc -l)
    echo "appwatch: VmRSS ${rss} kB, VmHWM ${hwm} kB"
    echo "appwatch: CPU per pass $(( (run1 - run0) / passes / 1000 )) us over $passes passes" \
         "(processes on the device: $procs; children CPU ticks $((st[15] + st[16])))"
' footprint "${2:-2}"
