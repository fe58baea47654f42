#!/usr/bin/env bash
# One system's idle figures for bench/idle/idle_compare.sh, inside a device
# sandbox:
#   idle_one.sh SYSTEM WARMUP_S WINDOW_S [SETTIME_PRELOAD]
# product: the six daemons (cmdrelay, linkmgr, wlanmgr, mediamon, diskmon,
# appwatch) on a device that is online: wired by DHCP and chosen, Wi-Fi a
# joined station (scripted wpa_cli and wpa_supplicant with its control socket,
# busybox udhcpc), the clock synchronised from chronyd upstream (settimeofday
# interposed: the sandbox may not set the clock), appwatch's five other
# programs present as sleeping stand-ins. networkmanager / connman: the peer
# with both uplinks by DHCP. After WARMUP_S, over WINDOW_S, per process and in all:
#   CPU: the run time of every thread (schedstat, ns) and of the children it
#        waited for (cutime + cstime), in ms per minute;
#   wake-ups: context switches of every thread, per second;
#   starts: processes and threads created in the sandbox, per minute;
#   memory at the end: VmRSS and PSS.
# Nothing is started during the window (bash built-ins only). Prints
# "IDLE SYSTEM NAME cpu_ms_min wakeups_s rss_kb pss_kb" per process and
# "IDLE SYSTEM starts_min N".
set -euo pipefail
. "$SANDBOX_LIB"
system=$1 warmup=$2 window=$3 preload=${4:-}
names=()

case $system in
product)
    . "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
    sbx_ntp_server eth0
    nv set wired_connect_type=1 >/dev/null
    nv set ntp_server=10.0.1.1 >/dev/null
    nv set wifi_ssid=Bluecrest-test >/dev/null
    nv set wifi_passwd=password123 >/dev/null
    printf 'ctrl_interface=/tmp/run/wpa_supplicant\n' >/etc/wpa_supplicant.conf
    uplink_dhcp eth0
    sbx_dhcp_server wlan0
    # The station as the supplicant reports it once joined; wlanmgr runs its
    # own DHCP client on wlan0.
    # It stays up as a supplicant does, asleep without starting anything (the
    # stand-in's own daemon mode starts a sleep every second), and serves its
    # control socket as the supplicant does, where wlanmgr and the relay ask.
    mkdir -p /run/fakes && mkfifo /run/fakes/supplicant.fifo
    sbx_wpa_ctrl_reply STATUS $'bssid=02:00:00:00:02:01\nssid=Bluecrest-test\nwpa_state=COMPLETED\n'
    sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid
python3 "$WPA_CTRL_SERVER" </dev/null >/dev/null 2>&1 &
exec {q}<>/run/fakes/supplicant.fifo
while :; do read -r -t 86400 -u "$q" _ || true; done'
    sbx_fake_script wpa_cli '
case " $* " in
*" status "*) echo "wpa_state=COMPLETED" ;;
*" scan_r "*) printf "bssid / frequency / signal level / flags / ssid\n"
              printf "02:00:00:00:02:01\t2437\t-41\t[WPA2-PSK-CCMP][ESS]\tBluecrest-test\n" ;;
*" term "*) [[ -f /run/fakes/supplicant.pid ]] && kill "$(</run/fakes/supplicant.pid)"
            rm -f /run/fakes/supplicant.pid ;;
esac'
    sbx_fake_script lsusb 'echo "Bus 001 Device 003: ID 0bda:c820 Realtek Semiconductor Corp. 802.11ac NIC"'
    for n in linksel reachmon uiserv taskctl coreapp portctl; do
        printf '#!/bin/sh\nwhile :; do sleep 100000; done\n' >"/tmp/apps/$n"
        chmod 755 "/tmp/apps/$n"
        sbx_start_daemon "$n" "/tmp/apps/$n"
    done
    sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
    sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "no relay socket"
    LD_PRELOAD=$preload sbx_start_daemon linkmgr /tmp/apps/linkmgr
    for d in wlanmgr mediamon diskmon appwatch; do sbx_start_daemon "$d" "/tmp/apps/$d"; done
    expect_within 60 "wired chosen" policy_is 0
    [[ -z $preload ]] || sbx_wait_syslog 60 "set time successful!" || sbx_fail "clock not synchronised"
    names=(cmdrelay linkmgr wlanmgr mediamon diskmon appwatch)
    ;;
networkmanager | connman)
    . "$SANDBOX_SRC/bench/peers/peers.sh"
    sbx_dhcp_server eth0
    sbx_dhcp_server wlan0
    peers_dbus
    if [[ $system == networkmanager ]]; then
        peers_nm 500
        names=(NetworkManager dbus)
    else
        peers_connman
        names=(connmand dbus)
    fi
    two() { [[ $(ip -4 -o addr show dev eth0) && $(ip -4 -o addr show dev wlan0) ]]; }
    sbx_wait_for 60 two || sbx_fail "$system: no addresses"
    ;;
*) sbx_fail "unknown system $system" ;;
esac

# A wait without a process: read from a FIFO no one writes.
mkfifo /run/idle.fifo
exec {quiet}<>/run/idle.fifo
pause() { read -r -t "$1" -u "$quiet" _ || true; }
pause "$warmup"
hz=$(getconf CLK_TCK)

declare -A cpu0 cpu1 sw0 sw1 pids
for n in "${names[@]}"; do pids[$n]=$(sbx_daemon_pid "$n"); done
snapshot() {
    local -n cpu=$1 sw=$2
    local n pid t run st k v
    for n in "${names[@]}"; do
        pid=${pids[$n]}
        cpu[$n]=0 sw[$n]=0
        [[ -d /proc/$pid ]] || continue
        read -r -a st <"/proc/$pid/stat"
        # Children waited for: cutime + cstime (fields 16, 17), in ns.
        cpu[$n]=$(((st[15] + st[16]) * 1000000000 / hz))
        for t in /proc/"$pid"/task/*; do
            read -r run _ <"$t/schedstat"
            cpu[$n]=$((cpu[$n] + run))
            while IFS=$':\t ' read -r k v; do
                [[ $k == voluntary_ctxt_switches || $k == nonvoluntary_ctxt_switches ]] && sw[$n]=$((sw[$n] + v))
            done <"$t/status"
        done
    done
}
read -r last0 </proc/sys/kernel/ns_last_pid
snapshot cpu0 sw0
pause "$window"
snapshot cpu1 sw1
read -r last1 </proc/sys/kernel/ns_last_pid

for n in "${names[@]}"; do
    pid=${pids[$n]} rss=0 pss=0
    while IFS=$':\t ' read -r k v _; do [[ $k == VmRSS ]] && rss=$v; done <"/proc/$pid/status"
    while IFS=$':\t ' read -r k v _; do [[ $k == Pss ]] && pss=$v; done <"/proc/$pid/smaps_rollup"
    # ms per minute with two decimals, switches per second with three.
    cpu_cmin=$(((cpu1[$n] - cpu0[$n]) * 60 * 100 / window / 1000000))
    wk_ms=$(((sw1[$n] - sw0[$n]) * 1000 / window))
    printf 'IDLE %s %s %d.%02d %d.%03d %d %d\n' "$system" "$n" $((cpu_cmin / 100)) $((cpu_cmin % 100)) \
        $((wk_ms / 1000)) $((wk_ms % 1000)) "$rss" "$pss"
done
starts_c=$(((last1 - last0) * 60 * 100 / window))
printf 'IDLE %s starts_min %d.%02d\n' "$system" $((starts_c / 100)) $((starts_c % 100))
