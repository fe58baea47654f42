#!/usr/bin/env bash
# Failover latency of the installed linkmgr in the device sandbox, as root:
#   bench/uplink/failover_latency.sh STAGE_DIR [runs]
# Wired (DHCP) is the active uplink and Wi-Fi a connected station; each run
# cuts the wired carrier at a random point of the 5 s pass cycle and times
#   policy:  carrier loss -> "cur_net_policy" "1"
#   route:   carrier loss -> the only default route goes over wlan0
# then restores the cable and waits until wired is back. Prints each run, the
# median and the maximum.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
stage=$(readlink -f "${1:?usage: failover_latency.sh STAGE_DIR [runs]}")
exec "$here/../../tests/sandbox/devsandbox" --prefix "$stage" --src "$here/../.." -- bash -c '
    set -euo pipefail
    . "$SANDBOX_LIB"
    . "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
    runs=$1
    nv set wired_connect_type=1
    uplink_dhcp eth0
    uplink_dhcp wlan0
    wifi_connected
    uplink_start
    wired_back() { policy_is 0 && [[ $(defaults) == "default via 10.0.1.1 dev eth0" ]]; }
    wifi_route() { [[ $(defaults) == "default via 10.0.2.1 dev wlan0" ]]; }
    now_us() { local t=${EPOCHREALTIME/[.,]/}; echo "${t}"; }
    expect_within 30 "wired chosen" wired_back
    pol=() rt=()
    for ((i = 1; i <= runs; i++)); do
        sleep "$((RANDOM % 5)).$((RANDOM % 10))"
        t0=$(now_us)
        sbx_up eth0 ip link set dev-eth0 down
        tp= tr=
        while [[ -z $tr || -z $tp ]]; do
            [[ -z $tp ]] && policy_is 1 && tp=$(now_us)
            [[ -z $tr ]] && wifi_route && tr=$(now_us)
            (( $(now_us) - t0 > 40000000 )) && sbx_fail "run $i: no failover in 40 s"
            sleep 0.02
        done
        pol+=($(( (tp - t0) / 1000 )))
        rt+=($(( (tr - t0) / 1000 )))
        printf "run %2d: policy %5d ms, route %5d ms\n" "$i" "${pol[-1]}" "${rt[-1]}"
        sbx_restore eth0
        expect_within 30 "wired back after run $i" wired_back
    done
    stats() { sort -n | awk "{a[NR]=\$1} END {m = NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf \"median %d ms, max %d ms\", m, a[NR]}"; }
    echo "carrier loss -> cur_net_policy 1:         $(printf "%s\n" "${pol[@]}" | stats) over $runs runs"
    echo "carrier loss -> default route over wlan0: $(printf "%s\n" "${rt[@]}" | stats) over $runs runs"
' failover "${2:-10}"
