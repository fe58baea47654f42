#!/usr/bin/env bash
# One system's round of bench/uplink/reach_compare.sh, inside a device sandbox:
#   reach_one.sh SYSTEM CUTS
# Far hosts behind the wired and Wi-Fi upstreams, both holding 10.99.0.1 (a
# web server there for the peers' checks). Each cut makes eth0's gateway stop
# forwarding to its far side (carrier, DHCP and the gateway stay) and times
# until outside traffic is routed over wlan0 ("RESULT SYSTEM failover MS"),
# then undoes it and times until it goes over eth0 again ("RESULT SYSTEM
# failback MS"); "none" when it did not happen within 30 s. Before the cuts,
# "TRAFFIC SYSTEM BYTES" is what the checks put through eth0's gateway to and
# from the far side in a minute (IP bytes, both ways).
#   product         linkmgr tracking 10.99.0.1 on wired and Wi-Fi, interval 1 s,
#                   the other tracking settings at their defaults
#   networkmanager  its connectivity check on http://10.99.0.1/, interval 1 s
#   connman         its online check on http://10.99.0.1/, intervals 1 s, also
#                   once online
set -euo pipefail
. "$SANDBOX_LIB"
system=$1 cuts=$2

for up in eth0 wlan0; do
    sbx_far_host "$up" >/dev/null
    sbx_start_daemon "web-$up" ip netns exec "far-$up" python3 "$SANDBOX_SRC/bench/uplink/far_web.py" 10.99.0.1
done
case $system in
product)
    . "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
    nv set wired_connect_type=1 >/dev/null
    nv set wan_track_ip=10.99.0.1 >/dev/null
    nv set wifi_track_ip=10.99.0.1 >/dev/null
    nv set track_interval=1 >/dev/null
    uplink_dhcp eth0
    uplink_dhcp wlan0
    wifi_connected
    sbx_wpa_ctrl_reply STATUS $'wpa_state=COMPLETED\n'
    wpa_supplicant -B -i wlan0 -c /tmp/wpa_supplicant.conf
    sbx_wait_for 10 test -S /tmp/run/wpa_supplicant/wlan0 || sbx_fail "no control socket"
    uplink_start
    ;;
networkmanager)
    . "$SANDBOX_SRC/bench/peers/peers.sh"
    sbx_dhcp_server eth0
    sbx_dhcp_server wlan0
    peers_dbus
    PEERS_NM_EXTRA=$'[connectivity]\nenabled=true\nuri=http://10.99.0.1/\nresponse=ok\ninterval=1' \
        peers_nm 500
    ;;
connman)
    . "$SANDBOX_SRC/bench/peers/peers.sh"
    sbx_dhcp_server eth0
    sbx_dhcp_server wlan0
    peers_dbus
    peers_connman http://10.99.0.1/
    ;;
*) sbx_fail "unknown system $system" ;;
esac

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }
# The interface outside traffic would leave by (nothing is sent).
dev_now() { ip -4 route get 192.0.2.1 2>/dev/null | sed -n 's/.* dev \([^ ]*\).*/\1/p'; }
via() { [[ $(dev_now) == "$1" ]]; }
wait_dev() {
    local want=$1 start
    start=$(now_ms)
    while ! via "$want"; do
        (($(now_ms) - start > 30000)) && { echo none; return; }
        sleep 0.02
    done
    echo $(($(now_ms) - start))
}

sbx_wait_for 60 via eth0 || sbx_fail "$system: no route over eth0"
# Both uplinks up and checked once at least.
sleep 10
# The checks' bytes through eth0's gateway, both ways, for a minute.
ip netns exec up-eth0 iptables -I FORWARD -o far-eth0
ip netns exec up-eth0 iptables -I FORWARD -i far-eth0
sleep 60
bytes=$(ip netns exec up-eth0 iptables -L FORWARD -v -x -n | awk '/far-eth0/ && !/DROP/ { s += $2 } END { print s + 0 }')
echo "TRAFFIC $system $bytes"

for ((i = 1; i <= cuts; i++)); do
    sleep "$((RANDOM % 2)).$((RANDOM % 10))"
    sbx_far_cut eth0
    echo "RESULT $system failover $(wait_dev wlan0)"
    sleep 2
    sbx_far_restore eth0
    echo "RESULT $system failback $(wait_dev eth0)"
    sleep 3
done
