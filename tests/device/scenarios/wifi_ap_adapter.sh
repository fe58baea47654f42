#!/bin/bash
# Access point and adapter loss: the radio's interface is deleted under the
# access point with a station joined (iw dev wlan0 del). hostapd stays without
# its interface; wlanmgr stops it, announces the access point down and reloads
# the driver (lsusb, insmod) cycle after cycle while the interface stays away,
# never announcing or starting the access point meanwhile. Once a reload brings
# the interface back, the access point is started again and the station joins
# it again with a new lease.
# vm: devices=wifi timeout=900
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

dev_wifi_radios sta
AP_NAME='Device AP'

nv set print_log_en=1
nv set wifi_enable=1
nv set wifi_connect_type=2
nv set wifi_ssid="$AP_NAME"
nv set wifi_passwd="$WIFI_PASS"
nv set wifiApChannel=6
nv set WIFI_AP_IP_START=192.168.0.50
nv set WIFI_AP_IP_END=192.168.0.60

wlanmgr_start
dev_wait_for 120 ap_running || dev_fail "hostapd not started: $(tail -n 20 "$DEV_OUT/wlanmgr.out")"
dev_wait_for 60 setting_is WIFI_AP_STATUS 1 || dev_fail "WIFI_AP_STATUS not 1 with hostapd running"
dev_wait_for 30 ap_addr || dev_fail "wlan0 has not the access point's address"
peer_sta_start "$AP_NAME" "$WIFI_PASS" || dev_fail "station supplicant did not start"
dev_wait_for 90 peer_completed || dev_fail "station did not join the access point: state $(peer_state)"
lease=$(peer_lease) || dev_fail "station got no lease: $(tail -n 20 "$DEV_OUT/dnsmasq-service.log")"
old=$(ap_pid)
dev_log "access point up (hostapd $old), station joined, lease $lease"

# A healthy access point's cycles leave it alone: no stop, no start, no
# supplicant teardown.
ap_actions() { grep -c -E 'wifiApDisable|try start hostapd|wifiDisable' "$DEV_OUT/wlanmgr.out" || true; }
a0=$(ap_actions)
wait_cycles 2
dev_assert_eq "$a0" "$(ap_actions)" "access point actions in 2 healthy cycles"
dev_assert_eq "$old" "$(ap_pid)" "hostapd after 2 healthy cycles"

PHY=$(cat /sys/class/net/wlan0/phy80211/name)
mark=$(wc -l <"$DEV_OUT/platform.log")
iw dev wlan0 del || dev_fail "radio interface not removed"
dev_log "radio interface removed"

platform_since() { tail -n +"$((mark + 1))" "$DEV_OUT/platform.log"; }
reloads() { platform_since | grep -c 'insmod /lib/modules/8821cu.ko' || true; }
dev_wait_for 90 setting_is WIFI_AP_STATUS 0 || dev_fail "WIFI_AP_STATUS still $(nv get WIFI_AP_STATUS) without wlan0"
dev_wait_for 30 dev__gone "$old" || dev_fail "hostapd $old kept running without its interface"
dev_wait_for 90 more_than 0 reloads || dev_fail "no driver reload: $(platform_since)"
dev_log "access point down, hostapd ended, driver reloaded"

# The reload finds no driver to bring the interface back yet: the access point
# stays down and the reload is tried again.
stays_down() {
    setting_is WIFI_AP_STATUS 1 && dev_fail "WIFI_AP_STATUS 1 without wlan0"
    ap_running && dev_fail "hostapd started without wlan0"
    more_than 1 reloads
}
DEV_POLL=1 dev_wait_for 180 stays_down || dev_fail "no second driver reload: $(platform_since)"
[[ -e /sys/class/net/wlan0 ]] && dev_fail "wlan0 back without a driver"
dev_log "still down after $(reloads) reloads"

# Loading the adapter's driver brings the radio's interface back.
printf '#!/bin/sh\niw phy %s interface add wlan0 type managed\n' "$PHY" >"$DEV_RUN/driver-reload"
chmod +x "$DEV_RUN/driver-reload"
dev_wait_for 120 test -e /sys/class/net/wlan0 || dev_fail "driver reload did not bring wlan0 back"
dev_log "wlan0 back"
dev_wait_for 120 ap_running || dev_fail "access point not started again: $(tail -n 20 "$DEV_OUT/wlanmgr.out")"
new=$(ap_pid)
[[ $new != "$old" ]] || dev_fail "the old hostapd $old still runs"
dev_wait_for 60 setting_is WIFI_AP_STATUS 1 || dev_fail "WIFI_AP_STATUS not 1 with hostapd running again"
dev_wait_for 30 ap_addr || dev_fail "wlan0 has not the access point's address again"
dev_wait_for 120 peer_completed || dev_fail "station did not join the access point again: state $(peer_state)"
lease=$(peer_lease) || dev_fail "station got no lease again: $(tail -n 20 "$DEV_OUT/dnsmasq-service.log")"
[[ $lease == 192.168.0.* ]] && ((${lease##*.} >= 50 && ${lease##*.} <= 60)) || dev_fail "lease $lease outside 192.168.0.50-60"
dev_log "access point up again (hostapd $new), station joined again, lease $lease"
echo PASS
