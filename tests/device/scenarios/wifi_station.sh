#!/bin/bash
# Wi-Fi station: a fresh device, its supplicant started from the template
# shipped with the programs (no network in it, so it never scans by itself),
# joins the configured network already in range: wlanmgr asks for the first
# scan itself (the scenario never does). Then wlanmgr joins networks of every
# kind of name and cipher a device meets, a new lease from the AP's dnsmasq
# each time, and publishes its state; a configuration change is a rebuild
# request. The security methods are in wifi_security.
# vm: devices=wifi timeout=900
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

wifi_setup
dev_dhcp_server ap wlan1 10.0.2

# The template the install ships: nothing but the control directory.
tpl=$(find "$DEV_PREFIX" -name wpa_supplicant.conf -type f | head -n 1)
[[ -n $tpl ]] || dev_fail "no supplicant template in the install"
dev_assert_eq "$(cat "$tpl")" "$(cat /etc/wpa_supplicant.conf 2>&1)" "/etc/wpa_supplicant.conf"
grep -q '^network=' /etc/wpa_supplicant.conf && dev_fail "the template holds a network"

nv set print_log_en=1
nv set wifi_enable=1
nv set wifi_connect_type=1

wifi_join plain-wpa2 wpa2 WPA2-PSK CCMP
grep -q 'built-in template used' "$DEV_OUT/wlanmgr.out" && dev_fail "wlanmgr did not find the shipped template"
dev_assert_contains "$(cat "$DEV_OUT/wlanmgr.out")" "wlanmgr not node found" "wlanmgr output (an empty first scan)"
# Published state: the adapter, the scan and the LED.
dev_assert_eq wlan0 "$(nv get wifidev)" "wifidev"
dev_assert test "$(nv get wifi_scan_num)" -ge 1
dev_assert_eq -30 "$(nv get wifi_scan_max_sig_level)" "wifi_scan_max_sig_level"
dev_assert_eq "$(cat /sys/class/net/wlan0/address)" "$(nv get wireless_mac)" "wireless_mac"
dev_assert_contains "$(cat "$DEV_OUT/platform.log")" "gpioctl setled 0 1" "platform log"

wifi_join "open net" open NONE
# WPA and WPA2 both offered, CCMP+TKIP: joined over WPA2 with CCMP, not downgraded.
wifi_join proto-mixed mixed WPA2-PSK CCMP
wifi_join 'say "hi" \ back\slash' wpa2 WPA2-PSK CCMP
wifi_join ' Café ☕ #1 ' wpa2 WPA2-PSK CCMP

wifi_passphrase_unseen
echo PASS
