# The uplink selection's part of tests/sandbox/device-demo (sourced by it):
# three simulated uplinks, a view of the choice, and commands to cut and
# restore each uplink while the demo runs, typed into the demo (when its input
# is a terminal) or given from another terminal with
# tests/integration/uplink/uplink-ctl:
#
#   cut eth0 | restore eth0     wired cable out / back (carrier)
#   cut wlan0 | restore wlan0   Wi-Fi station drops / reconnects (carrier and
#                               the station state wpa_cli reports)
#   cut ppp0 | restore ppp0     3G link down / up (carrier and "pppd_linkup")
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

UPLINK_HISTORY=$SANDBOX_DIR/uplink-history

uplink_demo_platform() {
    # Priorities as shipped (wired, Wi-Fi, cellular); wired and Wi-Fi by
    # DHCP, cellular as 3G over ppp0.
    if [[ -x /tmp/apps/nvram ]]; then
        nv set wired_connect_type=1
        nv set wire1_enable=1
        nv set pppd_linkup=1
    fi
    wifi_connected
    uplink_dhcp eth0
    uplink_dhcp wlan0
    uplink_dhcp ppp0
}

uplink__name() {
    case $1 in
        0) echo wired ;; 1) echo Wi-Fi ;; 2) echo cellular ;; -1) echo none ;; *) echo "code $1" ;;
    esac
}

uplink_demo_view() {
    local up p state route sig
    printf '\n-- uplink selection (%s cut|restore eth0|wlan0|ppp0)\n' \
        "$([[ -t 0 ]] && echo "type" || echo "in another terminal: tests/integration/uplink/uplink-ctl")"
    for up in eth0 wlan0 ppp0; do
        state=down
        sbx_has_carrier "$up" && state=up
        printf '%-6s carrier %-4s %s\n' "$up" "$state" \
            "$(ip -4 -o addr show dev "$up" | awk '{print $4}' | head -n1)"
    done
    p=$(policy)
    route=$(defaults | tr '\n' ';')
    printf 'active: %s   cur_net_policy: %s   default route: %s\n' "$(uplink__name "${p:-?}")" \
        "${p:-?}" "${route:-none}"
    printf 'LAN sharing: %s\n' "$(iptables -t nat -S POSTROUTING 2>/dev/null | grep -o -- '-o [^ ]* -j MASQUERADE' | tr '\n' ' ')"
    sig="cur_net_policy=${p:-?} ($(uplink__name "${p:-?}")), default: ${route:-none}"
    if [[ $sig != "$(tail -n1 "$UPLINK_HISTORY" 2>/dev/null | cut -d' ' -f2-)" ]]; then
        echo "$(date +%T) $sig" >>"$UPLINK_HISTORY"
    fi
    echo "changes:"
    tail -n 6 "$UPLINK_HISTORY"
}

uplink__act() {
    local verb=$1 up=${2:-}
    case $verb:$up in
        cut:eth0) sbx_cut eth0 ;;
        restore:eth0) sbx_restore eth0 ;;
        cut:wlan0) wifi_disconnected; sbx_cut wlan0 ;;
        restore:wlan0) sbx_restore wlan0; wifi_connected ;;
        cut:ppp0) nv set pppd_linkup=0; sbx_cut ppp0 ;;
        restore:ppp0) sbx_restore ppp0; nv set pppd_linkup=1 ;;
        *) echo "commands: cut|restore eth0|wlan0|ppp0" ;;
    esac
}

# Waits interval seconds; on a terminal, a command typed meanwhile is carried out.
uplink_demo_wait() {
    local line
    if [[ -t 0 ]]; then
        if read -r -t "$1" line; then
            # shellcheck disable=SC2086
            (uplink__act $line) || echo "(failed: $line)"
            sleep 1
        fi
    else
        sleep "$1"
    fi
}
