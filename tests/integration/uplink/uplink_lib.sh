# Shared pieces of the uplink selection's sandbox tests. Source after lib.sh:
#   . "$SANDBOX_LIB"; . "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

nv() { /tmp/apps/nvram "$@"; }
policy() { /tmp/apps/nvram get cur_net_policy 2>/dev/null || true; }
policy_is() { [[ $(policy) == "$1" ]]; }

# The IPv4 default routes, one line each ("default via 10.0.1.1 dev eth0 ...").
defaults() { ip -4 route show default | sed 's/ *$//'; }
default_dev_is() { defaults | grep -q " dev $1\b"; }
no_default_dev() { ! default_dev_is "$1"; }
no_default_route() { [[ -z $(defaults) ]]; }
has_ipv4() { [[ -n $(ip -4 -o addr show dev "$1") ]]; }
no_ipv4() { ! has_ipv4 "$1"; }
subnet_route_gone() { ! ip -4 route show dev "$1" | grep -q "^$2 "; }

# LAN sharing: masquerading and both forwarding rules for the interface.
nat_points_at() {
    iptables -t nat -S POSTROUTING | grep -q -- "-A POSTROUTING -o $1 -j MASQUERADE" &&
        iptables -S FORWARD | grep -q -- "-A FORWARD -i $1 -j ACCEPT" &&
        iptables -S FORWARD | grep -q -- "-A FORWARD -o $1 -j ACCEPT"
}
nat_not_at() { ! iptables -t nat -S POSTROUTING | grep -q -- "-o $1 -j MASQUERADE"; }

resolver_is() { [[ $(cat /etc/resolv.conf 2>/dev/null) == "nameserver $1" ]]; }

# The relay answers GET_WIFI_STAT from "wpa_cli ... status": an associated
# station, with ip_address only while wlan0 holds a lease, as the supplicant
# reports it.
wifi_connected() {
    sbx_fake_script wpa_cli 'echo wpa_state=COMPLETED
a=$(ip -4 -o addr show dev wlan0 | awk "{ print \$4 }" | cut -d/ -f1)
[ -z "$a" ] || echo "ip_address=$a"'
}
wifi_disconnected() { sbx_fake_script wpa_cli 'printf "wpa_state=DISCONNECTED\n"'; }

# DHCP upstream and the platform's client for an uplink; waits for the lease.
# Extra arguments go to udhcpc. The platform's script makes the lease's router
# the uplink's default route, except on ppp0, which stands in for a PPP link
# here and only takes the address.
uplink_dhcp() {
    local up=$1
    shift
    sbx_dhcp_server "$up"
    sbx_start_daemon "udhcpc-$up" udhcpc -i "$up" "$@"
    local dir=/tmp/$up
    [[ $up == ppp0 ]] && dir=/tmp/ppp
    sbx_wait_file 10 "$dir/resolv.conf" || sbx_fail "no lease on $up"
}

uplink_start() {
    sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
    sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "no relay socket"
    sbx_start_daemon linkmgr /tmp/apps/linkmgr
}

# Fails with a message unless CMD succeeds within TIMEOUT_S.
expect_within() {
    local timeout=$1 what=$2
    shift 2
    sbx_wait_for "$timeout" "$@" || sbx_fail "$what (not within ${timeout} s + ${SBX_SLACK_S} s slack); routes: $(ip -4 route | tr '\n' ';') policy: $(policy)"
}

# Wired cut, Wi-Fi leased and associated: linkmgr chooses Wi-Fi.
uplink_on_wifi_alone() {
    nv set print_log_en=1
    nv set wired_connect_type=1
    sbx_cut eth0
    uplink_dhcp wlan0
    wifi_connected
    uplink_start
    expect_within 25 "Wi-Fi chosen" policy_is 1
    expect_within 8 "default route via wlan0" default_dev_is wlan0
}
