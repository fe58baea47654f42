#!/bin/bash
# Wi-Fi station: wlanmgr with the real wpa_supplicant joins hostapd networks of
# every kind a device meets, gets a lease from the AP's dnsmasq each time and
# publishes its state; a configuration change is a rebuild request.
# vm: devices=wifi timeout=900
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

wifi_setup
dev_dhcp_server ap wlan1 10.0.2

nv set print_log_en=1
nv set wifi_enable=1
nv set wifi_connect_type=1

# join NAME KIND: the AP offers NAME; the settings name it; wlanmgr must join
# it and get a new lease without help.
join() {
    local name=$1 kind=$2 acks t0
    dev_log "network $kind '$(escaped "$name")'"
    wifi_ap "$name" "$kind"
    nv set wifi_ssid="$name"
    nv set wifi_passwd="$WIFI_PASS"
    acks=$(dhcp_acks)
    t0=$SECONDS
    if [[ ${started:-0} == 0 ]]; then
        wlanmgr_start
        started=1
    else
        wifi_update
    fi
    dev_wait_for 240 joined "$name" || dev_fail "$kind network '$name' not joined with an address: $(wifi_diag)"
    dev_wait_for 30 more_than "$acks" dhcp_acks || dev_fail "no new lease for $kind"
    dev_log "joined $kind in $((SECONDS - t0)) s, address $(sta_addr)"
}

join plain-wpa2 wpa2
# Published state: the adapter, the scan and the LED.
dev_assert_eq wlan0 "$(nv get wifidev)" "wifidev"
dev_assert test "$(nv get wifi_scan_num)" -ge 1
dev_assert_eq -30 "$(nv get wifi_scan_max_sig_level)" "wifi_scan_max_sig_level"
dev_assert_eq "$(cat /sys/class/net/wlan0/address)" "$(nv get wireless_mac)" "wireless_mac"
dev_assert_contains "$(cat "$DEV_OUT/platform.log")" "gpioctl setled 0 1" "platform log"

join "open net" open
join proto-mixed mixed
join transition transition
join 'say "hi" \ back\slash' wpa2
join ' Café ☕ #1 ' wpa2

# The passphrase never shows in what wlanmgr prints or logs.
for f in "$DEV_OUT/wlanmgr.out" /run/device/syslog; do
    grep -qF "$WIFI_PASS" "$f" && dev_fail "passphrase shown in $f"
done
echo PASS
