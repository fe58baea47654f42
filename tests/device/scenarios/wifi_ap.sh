#!/bin/bash
# Wi-Fi access point: wlanmgr starts the real hostapd and the platform's
# dnsmasq service; a real wpa_supplicant station on the other radio joins with
# the configured passphrase and gets an address from the configured range; its
# supplicant, in a pid namespace of its own, is never taken for the device's.
# No passphrase (the default) and a passphrase too short: reported once, not
# announced as up, nothing started or rebuilt.
# vm: devices=wifi timeout=600
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

dev_wifi_radios sta
AP_PASS='device ap "pass" #1'

nv set print_log_en=1
nv set wifi_enable=1
nv set wifi_connect_type=2
nv set wifi_ssid='Device AP ☕'
nv set wifiApChannel=6
nv set WIFI_AP_IP_START=192.168.0.50
nv set WIFI_AP_IP_END=192.168.0.60

refusals() { grep -c 'access point not started' "$DEV_OUT/wlanmgr.out" 2>/dev/null || true; }

# No passphrase set (the default, empty, which hostapd refuses): reported
# once, "WIFI_AP_STATUS" 0, nothing started, cycle after cycle.
wlanmgr_start
dev_wait_for 120 more_than 0 refusals || dev_fail "the empty passphrase is not reported: $(tail -n 20 "$DEV_OUT/wlanmgr.out")"
wait_cycles 3
dev_assert_eq 1 "$(refusals)" "reports of the empty passphrase"
dev_assert_eq 0 "$(nv get WIFI_AP_STATUS)" "WIFI_AP_STATUS with the empty passphrase"
ap_running && dev_fail "hostapd started with the empty passphrase"
dev_log "empty passphrase: reported once, access point not started"

# A good passphrase: up.
nv set wifi_passwd="$AP_PASS"
wifi_update
dev_wait_for 120 ap_running || dev_fail "hostapd not started: $(tail -n 20 "$DEV_OUT/wlanmgr.out")"
dev_wait_for 60 setting_is WIFI_AP_STATUS 1 || dev_fail "WIFI_AP_STATUS not 1 with hostapd running"
dev_wait_for 30 ap_addr || dev_fail "wlan0 has not the access point's address"
dev_wait_for 30 test -s /run/devvm/dnsmasq-service.pid || dev_fail "dnsmasq service not started"
dev_log "access point up"

# The station: the other radio, its own supplicant and DHCP client.
peer_sta_start 'Device AP ☕' "$AP_PASS" || dev_fail "station supplicant did not start"
dev_wait_for 90 peer_completed || dev_fail "station did not join the access point: state $(peer_state)"
lease=$(peer_lease) || dev_fail "station got no lease: $(tail -n 20 "$DEV_OUT/dnsmasq-service.log")"
last=${lease##*.}
[[ $lease == 192.168.0.* ]] && ((last >= 50 && last <= 60)) || dev_fail "lease $lease outside 192.168.0.50-60"
dev_log "station joined, lease $lease"

# The station's supplicant runs in a pid namespace of its own: no supplicant
# of the device's, so wlanmgr neither disables Wi-Fi nor ends it, cycle after cycle.
disables() { grep -c 'wlanmgr wifiDisable' "$DEV_OUT/wlanmgr.out" 2>/dev/null || true; }
d0=$(disables)
c0=$(wlan_cycles)
DEV_POLL=1 dev_wait_for 120 more_than $((c0 + 2)) wlan_cycles || dev_fail "wlanmgr ran no 3 cycles"
dev_assert_eq "$d0" "$(disables)" "Wi-Fi disabled with only the station's supplicant running"
peer_completed || dev_fail "the station lost the access point: state $(peer_state)"
dev_log "station's supplicant left alone for 3 cycles"

# A passphrase too short for WPA: reported, never announced, not rebuilt every cycle.
starts() { grep -c 'try start hostapd' "$DEV_OUT/wlanmgr.out" 2>/dev/null || true; }
r0=$(refusals)
nv set wifi_passwd=short
wifi_update
dev_wait_for 60 setting_is WIFI_AP_STATUS 0 || dev_fail "WIFI_AP_STATUS not reset by the rebuild"
dev_wait_for 60 more_than "$r0" refusals || dev_fail "the short passphrase is not reported"
n0=$(starts)
c0=$(wlan_cycles)
stays_down() {
    setting_is WIFI_AP_STATUS 1 && dev_fail "WIFI_AP_STATUS 1 with a passphrase hostapd refuses"
    ap_running && dev_fail "hostapd started with a passphrase it refuses"
    more_than $((c0 + 5)) wlan_cycles
}
DEV_POLL=1 dev_wait_for 240 stays_down || dev_fail "wlanmgr ran no 6 cycles"
n1=$(starts)
((n1 == n0)) || dev_fail "access point rebuilt $((n1 - n0)) times in 6 cycles with the unusable passphrase"
dev_assert_eq $((r0 + 1)) "$(refusals)" "reports of the short passphrase"
grep -qF 'short' "$DEV_OUT/wlanmgr.out" /run/device/syslog && dev_fail "passphrase shown in a message"
dev_log "short passphrase: reported once, access point down, not rebuilt"
echo PASS
