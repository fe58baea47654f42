#!/bin/bash
# wlanmgr in station mode on the sandbox's wlan0, with scripted wpa_cli and
# wpa_supplicant, the real wpa_passphrase and busybox udhcpc, and dnsmasq
# upstream: supplicant start, connect and lease, an update request, the
# adapter vanishing and the driver reload. Every step waits for one 10 s cycle.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

station_defaults
echo SCANNING >"$SBX_FAKES/wpa_state"

# The supplicant records its pid; "wpa_cli ... term" ends it, as the real one does.
sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid'
sbx_fake_script wpa_cli '
case " $* " in
*" status "*) echo "wpa_state=$(</run/fakes/wpa_state)" ;;
*" scan_r "*) printf "bssid / frequency / signal level / flags / ssid\n"
              printf "02:00:00:00:02:01\t2437\t-41\t[WPA2-PSK-CCMP][ESS]\tBluecrest-test\n"
              printf "02:00:00:00:02:09\t2412\t-80\t[ESS]\tNeighbour\n" ;;
*" term "*) [[ -f /run/fakes/supplicant.pid ]] && kill "$(</run/fakes/supplicant.pid)"
            rm -f /run/fakes/supplicant.pid ;;
esac'
sbx_fake_script lsusb 'echo "Bus 001 Device 003: ID 0bda:c820 Realtek Semiconductor Corp. 802.11ac NIC"'
sbx_fake_script insmod 'ip link set wlanx name wlan0 2>/dev/null; ip link set wlan0 up 2>/dev/null; :'
sbx_dhcp_server wlan0

sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
pid=$(sbx_daemon_pid wlanmgr)
sbx_wait_for 5 setting_is wifidev unknow || sbx_fail "wifidev not reset at start-up"
sbx_wait_for 5 file_has /tmp/wlanmgr_pid/pid "$pid" || sbx_fail "no pid file"
sbx_assert_eq "$pid" "$(</tmp/wlanmgr_pid/pid)" "pid file"
sbx_assert_eq 755 "$(stat -c %a /tmp/wlanmgr_pid)" "pid directory mode"

# Cycle 1: adapter present, no supplicant.
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 1 || sbx_fail "supplicant not started"
sbx_assert_eq "-Dnl80211 -i wlan0 -c/tmp/wpa_supplicant.conf" "$(calls wpa_supplicant)" "supplicant arguments"
sbx_wait_for 2 setting_is wifidev wlan0 || sbx_fail "wifidev is not wlan0"
sbx_assert_eq "02:00:00:00:02:02" "$(nv get wireless_mac)" "wireless_mac"
sbx_wait_for 2 running "wpa_supplicant -Dnl80211" || sbx_fail "supplicant not running"

# Cycle 2: SCANNING: scan, match, write the network, reconfigure.
sbx_wait_for 15 calls_reach wpa_cli reconfigure 1 || sbx_fail "no reconfigure"
psk=$(wpa_passphrase Bluecrest-test password123 | sed -n 's/^[[:space:]]*psk=//p')
sbx_assert_eq "ctrl_interface=/tmp/run/wpa_supplicant
network={
ssid=\"Bluecrest-test\"
proto=WPA RSN
key_mgmt=WPA-PSK
pairwise=CCMP
group=CCMP
psk=$psk
}" "$(</tmp/wpa_supplicant.conf)" "supplicant file"
sbx_assert_eq 600 "$(stat -c %a /tmp/wpa_supplicant.conf)" "supplicant file mode"
sbx_assert_eq 2 "$(nv get wifi_scan_num)" "wifi_scan_num"
sbx_assert_eq -41 "$(nv get wifi_scan_max_sig_level)" "wifi_scan_max_sig_level"

# Cycle 3: COMPLETED: the DHCP client gets a lease from upstream.
echo COMPLETED >"$SBX_FAKES/wpa_state"
sbx_wait_for 20 file_has /tmp/wlan0/resolv.conf "nameserver 10.0.2.1" || sbx_fail "no lease on wlan0"
addr=$(ip -4 -o addr show dev wlan0)
[[ $addr == *" 10.0.2.1"[0-9][0-9]/24* ]] || sbx_fail "wlan0 address: $addr"
# udhcpc forks into the background just after its bound script has run.
sbx_wait_for 2 running "udhcpc -i wlan0" || sbx_fail "DHCP client not running"
sbx_wait_for 2 calls_reach gpioctl "setled 0 1" 1 || sbx_fail "LED not on"

# An update request: the off branch tears everything down ...
nv set network_wifi_update=1 >/dev/null
sbx_wait_syslog 15 "b reset_update == 0" || sbx_fail "update request not taken"
sbx_wait_for 5 not_running "wpa_supplicant -Dnl80211" || sbx_fail "supplicant kept"
sbx_wait_for 5 not_running "udhcpc -i wlan0" || sbx_fail "DHCP client kept"
sbx_assert_eq 0 "$(nv get network_wifi_update)" "network_wifi_update"
sbx_assert_contains "$(calls wpa_cli)" "-i wlan0 disable 0"
# ... and the next cycle builds the station up again.
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 2 || sbx_fail "supplicant not restarted"

# The adapter vanishes: the supplicant is terminated, then the driver reloaded.
terms=$(call_count wpa_cli " term")
ip link set wlan0 down
ip link set wlan0 name wlanx
sbx_wait_for 15 calls_reach wpa_cli " term" $((terms + 1)) || sbx_fail "supplicant not terminated"
sbx_wait_for 5 not_running "wpa_supplicant -Dnl80211" || sbx_fail "supplicant still running"
sbx_wait_for 15 calls_reach insmod "/lib/modules/8821cu.ko" 1 || sbx_fail "no driver reload"
(($(call_count lsusb "") >= 1)) || sbx_fail "lsusb not run"

out=$(sbx_daemon_out wlanmgr)
sbx_assert_contains "$out" "wlanmgr  device no exist reset wpa_supplicant"
sbx_assert_contains "$out" "find wifi RTL8821CU "
sbx_assert_not_contains "$out" "password123" "wlanmgr output"
sbx_assert kill -0 "$pid"
echo PASS
