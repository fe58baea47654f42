#!/usr/bin/env bash
# Where a failover and a failback of the product spend their time (not a test;
# run it when asked, as root, through trace_failover.sh): one device sandbox,
# the product as in compare_one.sh, CUTS wired carrier cuts. During each cut
# and restore it records, in monotonic milliseconds from the carrier change:
# the kernel's link, address and route events (ip -ts monitor), and linkmgr's
# and the relay's process starts, signals and sleeps (strace -f), then prints
# them as one time line per change.
#   trace_one.sh CUTS ROUTE_PROBE
set -euo pipefail
. "$SANDBOX_LIB"
cuts=$1 probe=$2
for up in eth0 wlan0; do "$probe" nocsum "$up"; done
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
nv set wired_connect_type=1 >/dev/null
uplink_dhcp eth0
uplink_dhcp wlan0
wifi_connected
uplink_start
via() { "$probe" check "$1"; }
sbx_wait_for 60 via eth0 || sbx_fail "no route over eth0"
sleep 8

out=$SANDBOX_DIR/trace
mkdir -p "$out"
st_pids=()
for d in linkmgr cmdrelay; do st_pids+=(-p "$(sbx_daemon_pid "$d")"); done
strace -f -ttt -e trace=execve,kill,clock_nanosleep,nanosleep,sendto -e signal=none -s 80 \
    -o "$out/strace" "${st_pids[@]}" 2>/dev/null &
st=$!
ip -ts monitor link address route >"$out/monitor" &
mon=$!
sleep 2
for ((i = 1; i <= cuts; i++)); do
    echo "MARK $(date +%s.%N) cut $i" >>"$out/marks"
    t=$("$probe" cut eth0 wlan0 20000) || true
    echo "RESULT failover $t" | tee -a "$out/marks"
    sleep 3
    echo "MARK $(date +%s.%N) restore $i" >>"$out/marks"
    t=$("$probe" restore eth0 eth0 10000) || true
    echo "RESULT failback $t" | tee -a "$out/marks"
    sleep 4
done
kill "$st" "$mon" 2>/dev/null || true
wait "$st" "$mon" 2>/dev/null || true
python3 "$SANDBOX_SRC/bench/uplink/trace_report.py" "$out"
