#!/bin/bash
# Why the station cannot join, in "WIFI_STA_REASON" and one line of output
# per change: the network absent, enterprise only, a passphrase the real
# wpa_passphrase refuses, a raw key the network never takes, then joined
# without and with an address. The raw key never reaches an argument, the
# output or the store's other keys.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

station_defaults
raw=00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF
echo DISCONNECTED >"$SBX_FAKES/wpa_state"
printf 'bssid / frequency / signal level / flags / ssid\n02:00:00:00:02:09\t2412\t-80\t[ESS]\tNeighbour\n' \
    >"$SBX_FAKES/scan"
sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid'
sbx_fake_script wpa_cli '
case " $* " in
*" status "*) printf "wpa_state=%s\n" "$(</run/fakes/wpa_state)"
              [[ -f /run/fakes/ip ]] && printf "ip_address=%s\n" "$(</run/fakes/ip)" ;;
*" scan_r "*) printf "%s\n" "$(</run/fakes/scan)" ;;
esac'
scan() {
    printf 'bssid / frequency / signal level / flags / ssid\n02:00:00:00:02:01\t2437\t-41\t%s\tBluecrest-test\n' "$1" \
        >"$SBX_FAKES/scan"
}
reason_is() { setting_is WIFI_STA_REASON "$1"; }
said() { local o; o=$(sbx_daemon_out wlanmgr); grep -c "^wlanmgr WIFI_STA_REASON=$1: " <<<"$o" || true; }
# Waits for a reason, then checks it was said exactly once.
expect() {
    sbx_wait_for "$2" reason_is "$1" || sbx_fail "WIFI_STA_REASON not $1 but '$(nv get WIFI_STA_REASON 2>/dev/null)'"
    sbx_assert_eq 1 "$(said "$1")" "$1 said"
}

sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 1 || sbx_fail "supplicant not started"
expect not_found 25
# Another cycle with the same finding: neither written nor said again.
n=$(call_count wpa_cli scan_r)
sbx_wait_for 25 calls_reach wpa_cli scan_r $((n + 1)) || sbx_fail "no further cycle"
sbx_assert_eq 1 "$(said not_found)" "not_found said again"

scan "[WPA2-EAP-CCMP][ESS]"
expect unsupported_security 25

scan "[WPA2-PSK-CCMP][ESS]"
nv set wifi_passwd=short >/dev/null
expect key_refused 25

# The raw key goes in, the network keeps turning the station away.
nv set "wifi_passwd=$raw" >/dev/null
expect rejected 60
sbx_assert_contains "$(</tmp/wpa_supplicant.conf)" "psk=$raw" "raw key written"
sbx_assert_not_contains "$(sbx_daemon_out wlanmgr)" "$raw" "wlanmgr output"
sbx_assert_not_contains "$(sbx_fake_log)" "$raw" "arguments of the tools run"
sbx_assert_not_contains "$(sbx_syslog)" "$raw" "syslog"

# Joined: the address is asked for, none comes, then one does.
echo COMPLETED >"$SBX_FAKES/wpa_state"
sbx_wait_for 30 running "udhcpc -i wlan0" || sbx_fail "DHCP client not started"
expect no_address 25
echo 10.0.2.15 >"$SBX_FAKES/ip"
sbx_wait_for 25 reason_is 0 || sbx_fail "reason not cleared once an address came"
echo PASS
