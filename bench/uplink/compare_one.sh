#!/usr/bin/env bash
# One system's round of bench/uplink/compare_peers.sh, inside a device sandbox:
#   compare_one.sh SYSTEM CUTS ROUTE_PROBE
# SYSTEM is product (linkmgr with the relay, the platform's udhcpc on eth0 and
# wlan0, Wi-Fi a connected station whose supplicant socket answers),
# networkmanager or connman (both uplinks by their own DHCP clients). Wired is
# the preferred uplink everywhere. Each cut takes the wired carrier away and
# times until the kernel routes outside traffic over wlan0 for good (failover:
# no change for 500 ms after), then brings it back and times until it goes
# over eth0 again for good (failback). Prints "RESULT SYSTEM failover|failback
# MS" (MS "none" when it did not happen within the time-out) and "FIRST SYSTEM
# failover|failback MS", when the route first went there.
set -euo pipefail
. "$SANDBOX_LIB"
system=$1 cuts=$2 probe=$3

for up in eth0 wlan0; do "$probe" nocsum "$up"; done
case $system in
product)
    . "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
    nv set wired_connect_type=1 >/dev/null
    uplink_dhcp eth0
    uplink_dhcp wlan0
    wifi_connected
    # The relay reads the Wi-Fi state from the supplicant's control socket, as
    # on a device (a stand-in serves it); wpa_cli is only its fallback.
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
    peers_nm 500
    ;;
connman)
    . "$SANDBOX_SRC/bench/peers/peers.sh"
    sbx_dhcp_server eth0
    sbx_dhcp_server wlan0
    peers_dbus
    peers_connman
    ;;
*) sbx_fail "unknown system $system" ;;
esac

via() { "$probe" check "$1"; }
sbx_wait_for 60 via eth0 || sbx_fail "$system: no route over eth0"
# Both uplinks up and settled (the product's first passes, the peers' DHCP).
sleep 8

# The probe prints "SETTLED FIRST" or "timeout".
report() {
    local kind=$1 settled first
    read -r settled first <<<"$2"
    echo "RESULT $system $kind ${settled/timeout/none}"
    [[ -z $first ]] || echo "FIRST $system $kind $first"
}

for ((i = 1; i <= cuts; i++)); do
    sleep "$((RANDOM % 2)).$((RANDOM % 10))"
    t=$("$probe" cut eth0 wlan0 20000) || true
    report failover "$t"
    sleep "3.$((RANDOM % 10))"
    t=$("$probe" restore eth0 eth0 10000) || true
    report failback "$t"
    if [[ $t == timeout ]]; then
        # It stays on wlan0 (ConnMan keeps the working service): take wlan0
        # away until it is on eth0 again, so the next cut starts from wired.
        "$probe" cut wlan0 eth0 20000 >/dev/null || sbx_fail "$system: not back on eth0"
        "$probe" restore wlan0 eth0 1000 >/dev/null || true
    fi
    sleep 3
done
