#!/bin/bash
# Wi-Fi station, the security methods of modern access points as the real
# hostapd offers them and wpa_supplicant 2.10 prints them in its scan: wlanmgr
# writes its own supplicant network for each and joins with the method the
# network asks for, a new lease each time: WPA2/WPA3 transition (PSK+SAE: PSK
# chosen), WPA3-Personal only (SAE, the passphrase as sae_password, management
# frame protection required), FT-PSK only, PSK with PSK-SHA256.
# vm: devices=wifi timeout=900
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

wifi_passphrase_unseen
echo PASS
