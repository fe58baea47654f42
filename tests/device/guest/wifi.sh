# shellcheck shell=bash
# Wi-Fi pieces shared by the Wi-Fi scenarios. Source after lib.sh.
#
#   wifi_ap NAME KIND [PASS]        hostapd on the peer radio (ns "ap", wlan1,
#                                   10.0.2.1/24): KIND wpa2 | open | mixed |
#                                   transition | sae | ft-psk | psk-sha256;
#                                   NAME may hold any bytes
#   sta_cli ARGS...                 wpa_cli on wlanmgr's supplicant (through a link,
#                                   so the look-up for "wpa_supplicant" never
#                                   matches the check itself)
#   sta_state / sta_ssid            wpa_state= / ssid= of that status
#   sta_addr                        wlan0's IPv4 address, empty if none
#   wlanmgr_start                   the installed wlanmgr, output in out/wlanmgr.out
#   wlanmgr_joins_lab               wlanmgr (diagnostics on) joins a WPA2 network "lab"
#   wifi_update                     network_wifi_update=1 (the front end's rebuild request)
#   escaped NAME                    NAME as wpa_cli prints it
#   joined NAME                     associated with NAME, an address from the AP's range
#   wifi_join NAME KIND KEY_MGMT [PAIRWISE]   wlanmgr joins NAME offered as KIND
#   wifi_passphrase_unseen          the passphrase is in no output or log
#   wlan_cycles / wait_cycles N     wlanmgr's cycles so far / until N more have run
#   ap_running / ap_pid             wlanmgr's hostapd runs / its pid
#   ap_addr                         wlan0 holds the access point's address 192.168.0.3
#   peer_sta_start NAME PASS        a station (wpa_supplicant) on the peer radio (ns
#                                   "sta", wlan1) for wlanmgr's access point NAME
#   peer_state / peer_completed     its wpa_state= / that it is COMPLETED
#   peer_lease                      a lease from the access point for it; prints the address
#   uplinks_start_linkmgr           wired and Wi-Fi leases by the platform's clients (the
#                                   supplicant joined to "lab"), then cmdrelay and linkmgr
#
# The checks run many times a second under emulation, so they start as few
# processes as they can: one wpa_cli or ip per check, the rest in bash.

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
        ft-psk) sec=(wpa=2 wpa_key_mgmt=FT-PSK rsn_pairwise=CCMP "wpa_passphrase=$pass" mobility_domain=a1b2
            nas_identifier=ap.example r1_key_holder=020000000300 ft_psk_generate_local=1) ;;
        psk-sha256) sec=(wpa=2 "wpa_key_mgmt=WPA-PSK WPA-PSK-SHA256" rsn_pairwise=CCMP ieee80211w=1
            "wpa_passphrase=$pass") ;;
        *) dev_fail "unknown network kind $kind" ;;
    esac
    dev_hostapd ap wlan1 "ssid2=$(hexname "$name")" "${sec[@]}"
}

sta_cli() { wpa_cli -p "$DEV_RUN/sta-ctl" -i wlan0 "$@" 2>/dev/null; }

# sta__read: STA_STATE, STA_SSID, STA_KEY_MGMT and STA_PAIRWISE from one
# `wpa_cli status`.
sta__read() {
    local line
    STA_STATE='' STA_SSID='' STA_KEY_MGMT='' STA_PAIRWISE=''
    while IFS= read -r line; do
        case $line in
            wpa_state=*) STA_STATE=${line#wpa_state=} ;;
            ssid=*) STA_SSID=${line#ssid=} ;;
            key_mgmt=*) STA_KEY_MGMT=${line#key_mgmt=} ;;
            pairwise_cipher=*) STA_PAIRWISE=${line#pairwise_cipher=} ;;
        esac
    done < <(sta_cli status)
}
sta_state() { sta__read && echo "$STA_STATE"; }
sta_ssid() { sta__read && echo "$STA_SSID"; }
sta__addr() {
    local -a w
    STA_ADDR=''
    read -ra w < <(ip -4 -o addr show dev wlan0 2>/dev/null)
    [[ ${w[3]:-} ]] && STA_ADDR=${w[3]%/*}
    return 0
}
sta_addr() { sta__addr && echo "$STA_ADDR"; }

# escaped NAME: the text wpa_cli prints for a name (printf_encode of
# wpa_supplicant), computed in bash; ESCAPED holds it too.
escaped() {
    local LC_ALL=C s=$1 out='' c n i
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        printf -v n '%d' "'$c"
        ((n < 0)) && n=$((n + 256))
        case $c in
            '"' | '\') out+="\\$c" ;;
            $'\e') out+='\e' ;;
            $'\n') out+='\n' ;;
            $'\r') out+='\r' ;;
            $'\t') out+='\t' ;;
            *) if ((n >= 32 && n < 127)); then out+=$c; else printf -v c '\\x%02x' "$n" && out+=$c; fi ;;
        esac
    done
    ESCAPED=$out
    printf '%s\n' "$out"
}

wlanmgr_start() { dev_start_daemon wlanmgr /tmp/apps/wlanmgr; }

wlanmgr_joins_lab() {
    nv set print_log_en=1
    nv set wifi_ssid=lab
    nv set wifi_passwd="$WIFI_PASS"
    wifi_ap lab wpa2
    wlanmgr_start
    dev_wait_for 240 joined lab || dev_fail "not joined: $(wifi_diag)"
    dev_log "joined, address $(sta_addr)"
}

wifi_update() { nv set network_wifi_update=1; }

# joined NAME: the supplicant of wlanmgr is associated with NAME and wlan0 has
# an address from the AP's range.
joined() {
    [[ -v WIFI__NAME && $WIFI__NAME == "$1" ]] || { escaped "$1" >/dev/null && WIFI__NAME=$1 WIFI__ESC=$ESCAPED; }
    sta__read
    [[ $STA_STATE == COMPLETED && $STA_SSID == "$WIFI__ESC" ]] || return 1
    sta__addr
    [[ $STA_ADDR == 10.0.2.* ]]
}

state_is() { sta__read && [[ $STA_STATE == "$1" ]]; }
state_not() { sta__read && [[ $STA_STATE != "$1" ]]; }
ssid_is() {
    [[ -v WIFI__NAME && $WIFI__NAME == "$1" ]] || { escaped "$1" >/dev/null && WIFI__NAME=$1 WIFI__ESC=$ESCAPED; }
    sta__read && [[ $STA_SSID == "$WIFI__ESC" ]]
}

# wifi_join NAME KIND KEY_MGMT [PAIRWISE]: the AP offers NAME as KIND, the
# settings name it and hold WIFI_PASS; wlanmgr (started on the first call,
# else asked to rebuild) must join it with KEY_MGMT (and PAIRWISE) as the
# supplicant reports them, and get a new lease, without help.
wifi_join() {
    local name=$1 kind=$2 akm=$3 pairwise=${4:-} acks t0
    dev_log "network $kind '$(escaped "$name")'"
    wifi_ap "$name" "$kind"
    nv set wifi_ssid="$name"
    nv set wifi_passwd="$WIFI_PASS"
    acks=$(dhcp_acks)
    t0=$SECONDS
    if [[ ! -s $DEV_RUN/wlanmgr.pid ]]; then
        wlanmgr_start
    else
        wifi_update
    fi
    dev_wait_for 240 joined "$name" || dev_fail "$kind network '$name' not joined with an address: $(wifi_diag)"
    dev_wait_for 30 more_than "$acks" dhcp_acks || dev_fail "no new lease for $kind"
    sta__read
    dev_assert_eq "$akm" "$STA_KEY_MGMT" "key management joined on $kind"
    [[ -z $pairwise ]] || dev_assert_eq "$pairwise" "$STA_PAIRWISE" "pairwise cipher joined on $kind"
    dev_assert_eq 600 "$(stat -c %a /tmp/wpa_supplicant.conf)" "mode of the supplicant file"
    dev_log "joined $kind in $((SECONDS - t0)) s with $STA_KEY_MGMT/$STA_PAIRWISE, address $(sta_addr)"
}

# wifi_passphrase_unseen: the passphrase shows in nothing wlanmgr printed or logged.
wifi_passphrase_unseen() {
    local f
    for f in "$DEV_OUT/wlanmgr.out" /run/device/syslog; do
        grep -qF "$WIFI_PASS" "$f" && dev_fail "passphrase shown in $f"
    done
    return 0
}

# dhcp_acks: leases the AP's dnsmasq has handed out so far.
dhcp_acks() { grep -c 'DHCPACK' "$DEV_OUT/dnsmasq-ap.log" 2>/dev/null || true; }

# wlanmgr logs its adapter's MAC address once a cycle, whatever the branch.
wlan_cycles() { syslog_count 'wlanmgr: MAC: '; }
wait_cycles() {
    local from
    from=$(wlan_cycles)
    dev_wait_for $((30 * $1)) more_than $((from + $1 - 1)) wlan_cycles || dev_fail "wlanmgr ran no $1 cycles"
}

wifi_diag() {
    echo "state=$(sta_state) ssid=$(sta_ssid) addr=$(sta_addr)"
    echo "--- /tmp/wpa_supplicant.conf"
    sed 's/^\(\s*\(psk\|sae_password\)=\).*/\1(hidden)/' /tmp/wpa_supplicant.conf 2>&1
    echo "--- settings"
    nv show 2>/dev/null | grep -E '^(wifi|wifidev|WIFI|wireless)' || true
}

# (wlanmgr finds hostapd by the text "hostapd" in command lines: the patterns must not hold it.)
ap_pid() { pgrep -f '^hostap[d] /etc/bsd_hostap[d]\.conf'; }
ap_running() { ap_pid >/dev/null; }
ap_addr() { ip -4 -o addr show dev wlan0 2>/dev/null | grep -q ' 192\.168\.0\.3/'; }

# The peer's supplicant keeps its own name (wpa_supplicant): it runs in a pid
# namespace of its own, so the device's look-ups must pass it by.
peer_sta_start() {
    printf '%s\n' "ctrl_interface=$DEV_RUN/peer-sta" "network={" "    ssid=$(hexname "$1")" \
        "    key_mgmt=WPA-PSK" "    psk=\"$2\"" "}" >"$DEV_RUN/peer-sta.conf"
    dev_peer sta "$(command -v wpa_supplicant)" -B -Dnl80211 -i wlan1 -c "$DEV_RUN/peer-sta.conf" \
        -f "$DEV_OUT/peer-sta.log" -t
}
peer_state() { dev_peer sta wpa_cli -p "$DEV_RUN/peer-sta" -i wlan1 status 2>/dev/null | sed -n 's/^wpa_state=//p'; }
peer_completed() { [[ $(peer_state) == COMPLETED ]]; }
peer_lease() {
    printf '#!/bin/sh\n[ "$1" = bound ] && echo "$ip" >%s\nexit 0\n' "$DEV_RUN/peer-lease" >"$DEV_RUN/peer-lease.sh"
    chmod +x "$DEV_RUN/peer-lease.sh"
    rm -f "$DEV_RUN/peer-lease"
    dev_peer sta busybox udhcpc -i wlan1 -n -q -t 15 -T 2 -s "$DEV_RUN/peer-lease.sh" >>"$DEV_OUT/peer-udhcpc.out" 2>&1 &&
        cat "$DEV_RUN/peer-lease"
}

# The two uplinks as the platform brings them up, so that only linkmgr's part
# is shown: the wired DHCP client, the joined station and its DHCP client;
# then the relay and linkmgr.
uplinks_start_linkmgr() {
    dev_start_daemon udhcpc-eth0 udhcpc -i eth0
    dev_wait_for 30 test -s /tmp/eth0/resolv.conf || dev_fail "no wired lease"
    mkdir -p /tmp/run
    printf '%s\n' "ctrl_interface=/tmp/run/wpa_supplicant" "network={" "    ssid=\"lab\"" "    key_mgmt=WPA-PSK" \
        "    psk=\"$WIFI_PASS\"" "}" >"$DEV_RUN/station.conf"
    dev_start_daemon supplicant wpa_supplicant -Dnl80211 -i wlan0 -c "$DEV_RUN/station.conf"
    dev_wait_for 120 state_is COMPLETED || dev_fail "Wi-Fi station not associated: $(sta_cli status)"
    dev_start_daemon udhcpc-wlan0 udhcpc -i wlan0
    dev_wait_for 30 test -s /tmp/wlan0/resolv.conf || dev_fail "no Wi-Fi lease"
    dev_start_daemon cmdrelay /tmp/apps/cmdrelay
    dev_wait_for 10 test -S /tmp/cmdrelay || dev_fail "no relay socket"
    dev_start_daemon linkmgr /tmp/apps/linkmgr
}
