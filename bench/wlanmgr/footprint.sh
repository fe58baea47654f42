#!/usr/bin/env bash
# Resident memory and CPU per idle cycle of the installed wlanmgr, in the
# device sandbox, as root:
#   bench/wlanmgr/footprint.sh STAGE_DIR [cycles]
# STAGE_DIR is an installed tree (cmake --install BUILD --prefix STAGE_DIR).
# Idle = a connected station (supplicant COMPLETED, DHCP lease held): each
# 10 s cycle looks up the supplicant and hostapd, reads /proc/net/dev, asks
# wpa_cli for the state, refreshes the MAC address and counts toward the link
# check. CPU is wlanmgr's own run time from /proc/PID/schedstat (the tools it
# runs are not in it); their time is shown apart from /proc/PID/stat. A
# reference process that only wakes every 10 s shows what a bare wake-up costs
# on this machine (much more than on a quiet one when the host is loaded).
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
stage=$(readlink -f "${1:?usage: footprint.sh STAGE_DIR [cycles]}")
exec "$here/../../tests/sandbox/devsandbox" --prefix "$stage" --src "$here/../.." -- bash -c '
    set -euo pipefail
    . "$SANDBOX_LIB"
    cycles=$1
    printf "ctrl_interface=/tmp/run/wpa_supplicant\n" >/etc/wpa_supplicant.conf
    sbx_fake_script wpa_cli "case \" \$* \" in *\" status \"*) echo wpa_state=COMPLETED ;; esac"
    sbx_dhcp_server wlan0
    sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
    pid=$(sbx_daemon_pid wlanmgr)
    sbx_start_daemon wake-ref perl -e "select(undef, undef, undef, 10) while 1"
    ref=$(sbx_daemon_pid wake-ref)
    # Cycle 1 starts the supplicant, cycle 2 gets the lease; then idle.
    sbx_wait_file 40 /tmp/wlan0/resolv.conf || { echo "no lease" >&2; exit 1; }
    sleep 1
    read -r run0 _ <"/proc/$pid/schedstat"
    read -r ref0 _ <"/proc/$ref/schedstat"
    read -r -a st0 <"/proc/$pid/stat"
    sleep $((10 * cycles))
    read -r run1 _ <"/proc/$pid/schedstat"
    read -r ref1 _ <"/proc/$ref/schedstat"
    read -r -a st1 <"/proc/$pid/stat"
    kb() { awk -v k="$1" "\$1 == k\":\" {print \$2}" "$2"; }
    rss=$(kb VmRSS "/proc/$pid/status")
    hwm=$(kb VmHWM "/proc/$pid/status")
    anon=$(kb RssAnon "/proc/$pid/status")
    file=$(kb RssFile "/proc/$pid/status")
    pss=$(kb Pss "/proc/$pid/smaps_rollup")
    procs=$(ls -d /proc/[0-9]* | wc -l)
    tick=$(getconf CLK_TCK)
    echo "wlanmgr: VmRSS ${rss} kB (anonymous ${anon} kB, files ${file} kB), Pss ${pss} kB, VmHWM ${hwm} kB"
    echo "wlanmgr: CPU per idle cycle $(( (run1 - run0) / cycles / 1000 )) us over $cycles cycles" \
         "(processes on the device: $procs; a bare 10 s wake-up: $(( (ref1 - ref0) / cycles / 1000 )) us)"
    echo "wlanmgr: tools it ran, per cycle: $(( (st1[15] + st1[16] - st0[15] - st0[16]) * 1000 / tick / cycles )) ms CPU"
' footprint "${2:-3}"
