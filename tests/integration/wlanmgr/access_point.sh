#!/bin/bash
# wlanmgr in access-point mode with scripted hostapd and systemctl: the exact
# hostapd and dnsmasq files, the address on wlan0, "WIFI_AP_STATUS"; then a
# switch to station mode stops hostapd and the DHCP service.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

nv set print_log_en=1 >/dev/null
nv set wifi_connect_type=2 >/dev/null
nv set wifi_ssid=DeviceAP >/dev/null
nv set wifi_passwd=apsecret123 >/dev/null
mkdir -p /etc/dnsmasq.d

sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
pid=$(sbx_daemon_pid wlanmgr)
sbx_wait_for 5 setting_is WIFI_AP_STATUS 0 || sbx_fail "WIFI_AP_STATUS not reset at start-up"

# Cycle 1 (10 s, then about 7 s of start-up).
sbx_wait_for 25 setting_is WIFI_AP_STATUS 1 || sbx_fail "access point not started"
sbx_assert_eq "interface=wlan0
ssid=DeviceAP
wpa=2
hw_mode=g
wpa_passphrase=apsecret123
wpa_key_mgmt=WPA-PSK
rsn_pairwise=TKIP CCMP
channel=11" "$(</etc/bsd_hostapd.conf)" "hostapd file"
sbx_assert_eq 600 "$(stat -c %a /etc/bsd_hostapd.conf)" "hostapd file mode"
sbx_assert_eq "interface=wlan0
listen-address=192.168.0.3
dhcp-range=192.168.0.10,192.168.0.254,24h
dhcp-option=option:router,0.0.0.0
dhcp-option=option:dns-server,114.114.114.114,8.8.8.8
dhcp-option=option:netmask,255.255.255.0" "$(</etc/dnsmasq.d/wifiap.conf)" "dnsmasq file"
sbx_assert_eq "/etc/bsd_hostapd.conf" "$(calls hostapd)" "hostapd arguments"
sbx_assert running "hostapd /etc/bsd_hostapd.conf"
sbx_assert_eq "stop systemd-resolved
restart dnsmasq" "$(calls systemctl)" "systemctl calls"
[[ $(ip -4 -o addr show dev wlan0) == *" 192.168.0.3/24 "* ]] || sbx_fail "wlan0 has no AP address"
out=$(sbx_daemon_out wlanmgr)
sbx_assert_contains "$out" "ssid=DeviceAP,key=********,channel=12"
sbx_assert_not_contains "$out" "apsecret123" "wlanmgr output"
# No second start while hostapd runs.
sbx_assert_eq 1 "$(call_count hostapd "")" "hostapd starts"

# Station mode again: hostapd stopped, GPIO 4 pulsed, the DHCP service's file gone.
nv set wifi_connect_type=1 >/dev/null
sbx_wait_for 30 setting_is WIFI_AP_STATUS 0 || sbx_fail "access point not stopped"
sbx_wait_for 5 not_running "hostapd /etc/bsd_hostapd.conf" || sbx_fail "hostapd still running"
[[ ! -e /etc/dnsmasq.d/wifiap.conf ]] || sbx_fail "dnsmasq file kept"
sbx_assert_eq "setio 4 0
setio 4 1" "$(calls gpioctl | grep setio)" "GPIO pulse"
sbx_assert_eq "restart dnsmasq" "$(calls systemctl | tail -n 1)" "dnsmasq restart"
sbx_assert kill -0 "$pid"
echo PASS
