# shellcheck shell=bash
# Wi-Fi pieces shared by the Wi-Fi scenarios. Source after lib.sh.
#
#   wifi_ap NAME KIND [PASS]        hostapd on the peer radio (ns "ap", wlan1,
#                                   10.0.2.1/24): KIND wpa2 | open | mixed |
#                                   transition | sae; NAME may hold any bytes
#   sta_cli ARGS...                 wpa_cli on wlanmgr's supplicant (through a link,
#                                   so the look-up for "wpa_supplicant" never
#                                   matches the check itself)
#   sta_state / sta_ssid            wpa_state= / ssid= of that status
#   sta_addr                        wlan0's IPv4 address, empty if none
#   wlanmgr_start                   the installed wlanmgr, output in out/wlanmgr.out
#   wifi_update                     network_wifi_update=1 (the front end's rebuild request)
#   escaped NAME                    NAME as wpa_cli prints it

WIFI_PASS='correct horse battery'

wifi_setup() {
    dev_wifi_radios
    dev_peer ap ip addr add 10.0.2.1/24 dev wlan1
    ln -sfn /tmp/run/wpa_supplicant "$DEV_RUN/sta-ctl"
}

hexname() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }

wifi_ap() {
    local name=$1 kind=$2 pass=${3:-$WIFI_PASS}
    local -a sec
    case $kind in
        wpa2) sec=(wpa=2 wpa_key_mgmt=WPA-PSK rsn_pairwise=CCMP "wpa_passphrase=$pass") ;;
        open) sec=() ;;
        mixed) sec=(wpa=3 wpa_key_mgmt=WPA-PSK "wpa_pairwise=TKIP CCMP" "rsn_pairwise=TKIP CCMP" "wpa_passphrase=$pass") ;;
        transition) sec=(wpa=2 "wpa_key_mgmt=WPA-PSK SAE" rsn_pairwise=CCMP ieee80211w=1 "wpa_passphrase=$pass") ;;
        sae) sec=(wpa=2 wpa_key_mgmt=SAE rsn_pairwise=CCMP ieee80211w=2 "sae_password=$pass") ;;
        *) dev_fail "unknown network kind $kind" ;;
    esac
    dev_hostapd ap wlan1 "ssid2=$(hexname "$name")" "${sec[@]}"
}

sta_cli() { wpa_cli -p "$DEV_RUN/sta-ctl" -i wlan0 "$@" 2>/dev/null; }
sta_state() { sta_cli status | sed -n 's/^wpa_state=//p'; }
sta_ssid() { sta_cli status | sed -n 's/^ssid=//p'; }
sta_addr() { ip -4 -o addr show dev wlan0 2>/dev/null | awk '{ print $4 }' | cut -d/ -f1; }

# The text wpa_cli prints for a name: printf_encode of wpa_supplicant.
escaped() {
    python3 - "$1" <<'EOF'
import sys
out = []
for b in sys.argv[1].encode("utf-8", "surrogateescape"):
    c = chr(b)
    if c in '"\\':
        out.append("\\" + c)
    elif c == "\x1b":
        out.append("\\e")
    elif c == "\n":
        out.append("\\n")
    elif c == "\r":
        out.append("\\r")
    elif c == "\t":
        out.append("\\t")
    elif 32 <= b < 127:
        out.append(c)
    else:
        out.append("\\x%02x" % b)
print("".join(out))
EOF
}

wlanmgr_start() { dev_start_daemon wlanmgr /tmp/apps/wlanmgr; }

wifi_update() { nv set network_wifi_update=1; }

# joined NAME: the supplicant of wlanmgr is associated with NAME and wlan0 has
# an address from the AP's range.
joined() {
    [[ $(sta_state) == COMPLETED && $(sta_ssid) == "$(escaped "$1")" && $(sta_addr) == 10.0.2.* ]]
}

state_is() { [[ $(sta_state) == "$1" ]]; }
state_not() { [[ $(sta_state) != "$1" ]]; }
ssid_is() { [[ $(sta_ssid) == "$(escaped "$1")" ]]; }

# dhcp_acks: leases the AP's dnsmasq has handed out so far.
dhcp_acks() { grep -c 'DHCPACK' "$DEV_OUT/dnsmasq-ap.log" 2>/dev/null || true; }

wifi_diag() {
    echo "state=$(sta_state) ssid=$(sta_ssid) addr=$(sta_addr)"
    echo "--- /tmp/wpa_supplicant.conf"
    sed 's/^\(\s*psk=\).*/\1(hidden)/' /tmp/wpa_supplicant.conf 2>&1
    echo "--- settings"
    nv show 2>/dev/null | grep -E '^(wifi|wifidev|WIFI|wireless)' || true
}
