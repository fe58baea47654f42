#!/bin/bash
# Wi-Fi station, the security methods of modern access points as the real
# hostapd offers them and wpa_supplicant 2.10 prints them in its scan: wlanmgr
# writes its own supplicant network for each and joins with the method the
# network asks for, a new lease each time: WPA2/WPA3 transition (PSK+SAE: PSK
# chosen), WPA3-Personal only (SAE, the passphrase as sae_password, management
# frame protection required), FT-PSK only, PSK with PSK-SHA256; a raw
# 64-hex-digit key. Then why it cannot join, in "WIFI_STA_REASON": a wrong
# passphrase, a network not there, an enterprise (WPA2-EAP) network.
# vm: devices=wifi timeout=1500
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

wifi_setup
dev_dhcp_server ap wlan1 10.0.2

nv set print_log_en=1
nv set wifi_enable=1
nv set wifi_connect_type=1

wifi_join transition transition WPA2-PSK CCMP
wifi_join sae-only sae SAE CCMP
dev_assert_contains "$(cat /tmp/wpa_supplicant.conf)" "ieee80211w=2" "supplicant file for SAE"
wifi_join ft-psk ft-psk FT-PSK CCMP
wifi_join psk-sha256 psk-sha256 WPA2-PSK CCMP

reason_is() { setting_is WIFI_STA_REASON "$1"; }
expect_reason() {
    dev_wait_for "$2" reason_is "$1" ||
        dev_fail "WIFI_STA_REASON not $1 but '$(nv get WIFI_STA_REASON 2>/dev/null)': $(wifi_diag)"
    dev_log "WIFI_STA_REASON=$1"
}
expect_reason 0 60

# The raw key (what wpa_passphrase derives for the name): joined with it.
wifi_ap rawkey wpa2
raw=$(wpa_passphrase rawkey "$WIFI_PASS" | sed -n 's/^[[:space:]]*psk=//p')
[[ ${#raw} == 64 ]] || dev_fail "no raw key derived"
nv set wifi_ssid=rawkey
nv set "wifi_passwd=$raw"
wifi_update
dev_wait_for 240 joined rawkey || dev_fail "not joined with the raw key: $(wifi_diag)"
expect_reason 0 60
for f in "$DEV_OUT/wlanmgr.out" /run/device/syslog; do
    grep -qF "$raw" "$f" && dev_fail "raw key shown in $f"
done

# A wrong passphrase: the network turns the station away.
nv set wifi_passwd="not the passphrase"
wifi_update
expect_reason rejected 240
state_not COMPLETED || dev_fail "joined with a wrong passphrase"

# The configured network is not there.
nv set wifi_ssid=nowhere
nv set wifi_passwd="$WIFI_PASS"
wifi_update
expect_reason not_found 120

# WPA2-Enterprise: offered as [WPA2-EAP-CCMP], which the station cannot join.
printf '"user" MD5 "password"\n' >"$DEV_RUN/eap_users"
dev_hostapd ap wlan1 "ssid=corp" wpa=2 wpa_key_mgmt=WPA-EAP rsn_pairwise=CCMP ieee8021x=1 eap_server=1 \
    "eap_user_file=$DEV_RUN/eap_users"
nv set wifi_ssid=corp
wifi_update
expect_reason unsupported_security 120

wifi_passphrase_unseen
echo PASS
