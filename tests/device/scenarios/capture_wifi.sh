#!/bin/bash
# Captures what the real wpa_cli prints for the networks a device meets:
# hostapd on the second hwsim radio offers one network at a time (then
# several at once), the real wpa_supplicant on wlan0 scans and joins it.
# Output: /run/device/captures/*.txt, byte for byte as wpa_cli printed it.
# Not a test: run by capture-wifi.sh, which copies the files out.
# vm: devices=wifi timeout=900
set -uo pipefail
. "$DEV_LIB"

CAP=/run/device/captures
mkdir -p "$CAP"
PASS='correct horse'
cli() { wpa_cli -i wlan0 "$@"; }

dev_wifi_radios
ip link set wlan0 up
AP_MAC=$(dev_peer ap cat /sys/class/net/wlan1/address)
dev_log "AP radio $AP_MAC"
dev_peer ap ip addr add 10.0.2.1/24 dev wlan1

cat >"$DEV_RUN/sta.conf" <<'EOF'
ctrl_interface=/run/wpa_supplicant
EOF
dev_start_daemon wpa_supplicant wpa_supplicant -Dnl80211 -i wlan0 -c "$DEV_RUN/sta.conf" -dd -t
dev_wait_for 20 test -S /run/wpa_supplicant/wlan0 || dev_fail "no supplicant control socket"

{
    echo "# wpa_cli -i wlan0 get_capability <what>"
    for w in eap pairwise group key_mgmt proto auth_alg modes channels freq; do
        printf '## %s\n' "$w"
        cli get_capability "$w"
        echo
    done
    printf '## version\n'
    wpa_supplicant -v
    printf '## hostapd\n'
    hostapd -v 2>&1
} >"$CAP/capabilities.txt" 2>&1

cli status >"$CAP/status-no-networks.txt"

hexname() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }

# Waits until the latest scan lists the AP's BSSID (older entries were
# flushed); rescans now and then.
wait_listed() {
    local i
    for i in $(seq 40); do
        ((i % 10 == 1)) && cli scan >/dev/null
        cli scan_results | grep -qi "^$AP_MAC" && return 0
        sleep 0.5
    done
    return 1
}

completed() { cli status | grep -q '^wpa_state=COMPLETED'; }

# capture KIND SSID HOSTAPD_LINES SUPPLICANT_SETS
#   HOSTAPD_LINES: ";"-separated config lines; SUPPLICANT_SETS: ";"-separated
#   "name value" pairs for set_network.
capture() {
    local kind=$1 ssid=$2 ap=$3 sta=$4 id line
    local -a lines sets
    IFS=';' read -ra lines <<<"$ap"
    IFS=';' read -ra sets <<<"$sta"
    dev_log "network $kind"
    cli remove_network all >/dev/null
    cli bss_flush 0 >/dev/null
    dev_hostapd ap wlan1 "ssid2=$(hexname "$ssid")" "${lines[@]}"
    if ! wait_listed; then
        echo "not listed within 20 s" >"$CAP/scan-$kind.failed"
        dev_hostapd_stop ap
        return
    fi
    cli scan_results >"$CAP/scan-$kind.txt"
    id=$(cli add_network | tail -n 1)
    cli set_network "$id" ssid "$(hexname "$ssid")" >/dev/null
    for line in "${sets[@]}"; do
        # shellcheck disable=SC2086  # "name value"
        cli set_network "$id" ${line%% *} "${line#* }" >/dev/null || echo "set_network $line refused" >>"$CAP/status-$kind.failed"
    done
    cli enable_network "$id" >/dev/null
    if dev_wait_for 60 completed; then
        cli status >"$CAP/status-$kind.txt"
    else
        cli status >"$CAP/status-$kind.failed"
    fi
    cli disable_network "$id" >/dev/null
    dev_hostapd_stop ap
}

WPA2="wpa=2;wpa_key_mgmt=WPA-PSK;rsn_pairwise=CCMP;wpa_passphrase=$PASS"
PSK="key_mgmt WPA-PSK;psk \"$PASS\""

cli scan >/dev/null
cli status >"$CAP/status-scanning.txt"

# First network: also a lease, an AP that goes away and a disconnect.
dev_log "network wpa2-psk (with DHCP, AP away, disconnect)"
dev_hostapd ap wlan1 "ssid=plain-wpa2" "wpa=2" "wpa_key_mgmt=WPA-PSK" "rsn_pairwise=CCMP" "wpa_passphrase=$PASS"
dev_dhcp_server ap wlan1 10.0.2
wait_listed || dev_fail "wpa2 network not listed"
cli scan_results >"$CAP/scan-wpa2-psk.txt"
id=$(cli add_network | tail -n 1)
cli set_network "$id" ssid '"plain-wpa2"' >/dev/null
cli set_network "$id" key_mgmt WPA-PSK >/dev/null
cli set_network "$id" psk "\"$PASS\"" >/dev/null
cli enable_network "$id" >/dev/null
dev_wait_for 60 completed || dev_fail "wpa2 network not joined: $(cli status)"
cli status >"$CAP/status-wpa2-psk.txt"
busybox udhcpc -i wlan0 -n -q -t 10 -T 2 >"$DEV_OUT/udhcpc-capture.out" 2>&1 || dev_log "no lease"
cli status >"$CAP/status-wpa2-psk-with-address.txt"
# AP away: record every state the supplicant passes through for a while.
dev_hostapd_stop ap
: >"$CAP/status-ap-away.log"
for _ in $(seq 40); do
    s=$(cli status)
    printf '%s\n' "$s" | grep '^wpa_state=' >>"$CAP/status-ap-away.log"
    case $s in *wpa_state=SCANNING*) printf '%s\n' "$s" >"$CAP/status-scanning-ap-away.txt" ;; esac
    case $s in *wpa_state=DISCONNECTED*) printf '%s\n' "$s" >"$CAP/status-disconnected-ap-away.txt" ;; esac
    sleep 0.25
done
uniq "$CAP/status-ap-away.log" >"$CAP/status-ap-away-states.txt"
rm -f "$CAP/status-ap-away.log"
cli disconnect >/dev/null
cli status >"$CAP/status-disconnected.txt"
cli reconnect >/dev/null
# Networks configured, none enabled: the supplicant stops scanning (INACTIVE).
cli disable_network "$id" >/dev/null
inactive() { cli status | grep -q '^wpa_state=INACTIVE'; }
if dev_wait_for 20 inactive; then
    cli status >"$CAP/status-inactive.txt"
else
    cli status >"$CAP/status-inactive.failed"
fi
cli remove_network all >/dev/null
dev_dhcp_stop ap
ip addr flush dev wlan0

capture open "open net" "" "key_mgmt NONE"
capture mixed-wpa-wpa2 "proto-mixed" "wpa=3;wpa_key_mgmt=WPA-PSK;wpa_pairwise=TKIP CCMP;rsn_pairwise=TKIP CCMP;wpa_passphrase=$PASS" "$PSK"
capture wpa2-wpa3-transition "transition" "wpa=2;wpa_key_mgmt=WPA-PSK SAE;rsn_pairwise=CCMP;ieee80211w=1;wpa_passphrase=$PASS" "$PSK;ieee80211w 1"
capture psk-sha256 "psk-sha256" "wpa=2;wpa_key_mgmt=WPA-PSK WPA-PSK-SHA256;rsn_pairwise=CCMP;ieee80211w=1;wpa_passphrase=$PASS" "key_mgmt WPA-PSK WPA-PSK-SHA256;psk \"$PASS\";ieee80211w 1"
capture ft-psk "ft-psk" "wpa=2;wpa_key_mgmt=FT-PSK;rsn_pairwise=CCMP;wpa_passphrase=$PASS;mobility_domain=a1b2;nas_identifier=ap.example;r1_key_holder=020000000300;ft_psk_generate_local=1" "key_mgmt FT-PSK WPA-PSK;psk \"$PASS\""
capture rsn-preauth "preauth" "$WPA2;rsn_preauth=1;rsn_preauth_interfaces=wlan1" "$PSK"
capture sae-only "sae-only" "wpa=2;wpa_key_mgmt=SAE;rsn_pairwise=CCMP;ieee80211w=2;sae_password=$PASS" "key_mgmt SAE;sae_password \"$PASS\";ieee80211w 2"
capture hidden "hidden-net" "$WPA2;ignore_broadcast_ssid=1" "$PSK;scan_ssid 1"
capture name-quote 'say "hi"' "$WPA2" "$PSK"
capture name-backslash 'back\slash' "$WPA2" "$PSK"
capture name-spaces ' two  spaces ' "$WPA2" "$PSK"
capture name-utf8 'Café ☕ Zürich' "$WPA2" "$PSK"
capture name-hash '#hash net' "$WPA2" "$PSK"
capture name-control "$(printf 'tab\there\001x')" "$WPA2" "$PSK"

# Several networks at once (one hostapd, several BSSes), as a real scan lists them.
dev_log "several networks at once"
cli remove_network all >/dev/null
cli bss_flush 0 >/dev/null
mac_b=$(printf '%s' "$AP_MAC" | awk -F: '{ printf "%s:%s:%s:%s:%s:%02x", $1,$2,$3,$4,$5, ("0x" $6) + 1 }')
mac_c=$(printf '%s' "$AP_MAC" | awk -F: '{ printf "%s:%s:%s:%s:%s:%02x", $1,$2,$3,$4,$5, ("0x" $6) + 2 }')
dev_hostapd ap wlan1 "ssid2=$(hexname 'say "hi"')" "$(tr ';' '\n' <<<"$WPA2")" \
    "bss=wlan1_1" "bssid=$mac_b" "ssid=open net" \
    "bss=wlan1_2" "bssid=$mac_c" "ssid=proto-mixed" "wpa=3" "wpa_key_mgmt=WPA-PSK" "wpa_pairwise=TKIP CCMP" \
    "rsn_pairwise=TKIP CCMP" "wpa_passphrase=$PASS"
for _ in $(seq 40); do
    cli scan >/dev/null
    sleep 1
    [[ $(cli scan_results | wc -l) -ge 4 ]] && break
done
cli scan_results >"$CAP/scan-several.txt"
dev_hostapd_stop ap

ls -l "$CAP"
for f in "$CAP"/*.failed; do
    [[ -e $f ]] && { echo "--- $f"; cat "$f"; }
done
exit 0
