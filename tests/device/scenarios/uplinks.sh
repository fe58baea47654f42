#!/bin/bash
# Uplinks: linkmgr and cmdrelay with the wired virtio NIC (dnsmasq upstream
# behind the qemu hub) and Wi-Fi from hwsim: the real wpa_supplicant joined to
# hostapd with the Wi-Fi DHCP client running, as wlanmgr leaves them (started
# here directly, so this shows linkmgr's part alone). The wired
# carrier is cut by QMP set_link: Wi-Fi takes over; the carrier returns: wired
# again. Default route, resolver and NAT are checked; the time from the cut
# to the new default route is printed.
# vm: devices=nic,wifi timeout=900 arches=x86_64,armhf,aarch64 short=armhf
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

dev_nic_setup
dev_dhcp_server up-eth0 dev-eth0 10.0.1
wifi_setup
dev_dhcp_server ap wlan1 10.0.2
wifi_ap lab wpa2

nv set print_log_en=1
nv set wired_connect_type=1
nv set wifi_connect_type=1

policy_is() { setting_is cur_net_policy "$1"; }
defaults() { ip -4 route show default | sed 's/ *$//'; }
default_dev_is() { defaults | grep -q " dev $1\b"; }
only_default_is() { [[ $(defaults) == "default via $1 dev $2" ]]; }
resolver_is() { [[ $(cat /etc/resolv.conf 2>/dev/null) == "nameserver $1" ]]; }
nat_points_at() {
    iptables -t nat -S POSTROUTING | grep -q -- "-A POSTROUTING -o $1 -j MASQUERADE" &&
        iptables -S FORWARD | grep -q -- "-A FORWARD -i $1 -j ACCEPT" &&
        iptables -S FORWARD | grep -q -- "-A FORWARD -o $1 -j ACCEPT"
}
nat_not_at() { ! iptables -t nat -S POSTROUTING | grep -q -- "-o $1 -j MASQUERADE"; }
carrier() { [[ $(cat /sys/class/net/eth0/carrier 2>/dev/null) == "$1" ]]; }
net_diag() { echo "policy $(nv get cur_net_policy); routes: $(ip -4 route | tr '\n' ';') resolver: $(cat /etc/resolv.conf 2>&1)"; }

uplinks_start_linkmgr

dev_wait_for 60 policy_is 0 || dev_fail "wired not chosen: $(net_diag)"
dev_wait_for 30 only_default_is 10.0.1.1 eth0 || dev_fail "default route not via eth0 alone: $(net_diag)"
dev_wait_for 30 resolver_is 10.0.1.1 || dev_fail "wired resolver not in /etc: $(net_diag)"
dev_wait_for 30 nat_points_at eth0 || dev_fail "LAN sharing not over eth0: $(iptables -t nat -S)"
dev_assert_eq 1 "$(cat /proc/sys/net/ipv4/ip_forward)" "ip_forward"
dev_assert state_is COMPLETED
dev_log "wired chosen; Wi-Fi associated"
sleep 12 # a few uplink passes with both uplinks usable

# Carrier cut: Wi-Fi takes over.
t0=$EPOCHREALTIME
dev_host set_link nic0 off >/dev/null || dev_fail "set_link off refused"
dev_wait_for 5 carrier 0 || dev_fail "eth0 kept its carrier"
t_carrier=$EPOCHREALTIME
DEV_POLL=0.1 dev_wait_for 90 default_dev_is wlan0 || dev_fail "no default route via wlan0 after the cut: $(net_diag)"
t1=$EPOCHREALTIME
dev_log "failover: default route via wlan0 $(dev_elapsed "$t_carrier" "$t1") s after eth0 lost its carrier ($(dev_elapsed "$t0" "$t_carrier") s from the set_link request to the carrier loss)"
dev_wait_for 30 policy_is 1 || dev_fail "cur_net_policy not 1: $(net_diag)"
dev_wait_for 30 only_default_is 10.0.2.1 wlan0 || dev_fail "default routes after failover: $(net_diag)"
dev_wait_for 30 resolver_is 10.0.2.1 || dev_fail "Wi-Fi resolver not in /etc: $(net_diag)"
dev_wait_for 30 nat_points_at wlan0 || dev_fail "LAN sharing not over wlan0: $(iptables -t nat -S)"
dev_assert nat_not_at eth0
grep -q DHCPRELEASE "$DEV_OUT/dnsmasq-up-eth0.log" || dev_fail "wired lease not released"

# Carrier back: wired again, with a full activation.
dev_host set_link nic0 on >/dev/null || dev_fail "set_link on refused"
dev_wait_for 5 carrier 1 || dev_fail "eth0 got no carrier back"
t0=$EPOCHREALTIME
DEV_POLL=0.1 dev_wait_for 90 only_default_is 10.0.1.1 eth0 || dev_fail "no default route via eth0 after the carrier returned: $(net_diag)"
t1=$EPOCHREALTIME
dev_log "failback: default route via eth0 $(dev_elapsed "$t0" "$t1") s after the carrier returned"
dev_wait_for 30 policy_is 0 || dev_fail "cur_net_policy not 0 after failback: $(net_diag)"
dev_wait_for 30 resolver_is 10.0.1.1 || dev_fail "wired resolver not back: $(net_diag)"
dev_wait_for 30 nat_points_at eth0 || dev_fail "LAN sharing not back on eth0"
echo PASS
