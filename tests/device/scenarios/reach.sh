#!/bin/bash
# Reachability tracking on the emulated device: wired (virtio NIC) and Wi-Fi
# (hwsim, the real wpa_supplicant and hostapd) each with a far host behind
# their upstream. First loss and delay on the wired far side (netem, when the
# kernel has it): the tracker's round-trip time shows the delay and the
# number of state changes is printed. Then only the wired far side is cut
# (the gateway drops what it forwards there; carrier, DHCP and the gateway
# stay): Wi-Fi takes over; the far side back: wired again. The times are
# printed.
# vm: devices=nic,wifi timeout=900
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

dev_nic_setup
dev_dhcp_server up-eth0 dev-eth0 10.0.1
wifi_setup
dev_dhcp_server ap wlan1 10.0.2
wifi_ap lab wpa2

# A far host behind upstream namespace NS: far-N with 10.99.N.1 and .2.
far_host() {
    local ns=$1 n=$2
    ip netns add "far-$n" || dev_fail "no namespace far-$n"
    ip link add "far$n" netns "$ns" type veth peer name gw netns "far-$n"
    ip -n "$ns" addr add "10.98.$n.1/30" dev "far$n"
    ip -n "$ns" link set "far$n" up
    ip -n "far-$n" link set lo up
    ip -n "far-$n" addr add "10.99.$n.1/32" dev lo
    ip -n "far-$n" addr add "10.99.$n.2/32" dev lo
    ip -n "far-$n" addr add "10.98.$n.2/30" dev gw
    ip -n "far-$n" link set gw up
    ip -n "far-$n" route add default via "10.98.$n.1"
    ip -n "$ns" route add "10.99.$n.0/30" via "10.98.$n.2"
    ip netns exec "$ns" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward' || dev_fail "$ns does not forward"
}
far_host up-eth0 1
far_host ap 2
far_cut() { ip netns exec up-eth0 iptables -I FORWARD -o far1 -j DROP; }
far_restore() { ip netns exec up-eth0 iptables -D FORWARD -o far1 -j DROP; }

nv set print_log_en=1
nv set wired_connect_type=1
nv set wifi_connect_type=1
nv set "wan_track_ip=10.99.1.1 10.99.1.2"
nv set wifi_track_ip=10.99.2.1
nv set track_interval=1

policy_is() { setting_is cur_net_policy "$1"; }
defaults() { ip -4 route show default | sed 's/ *$//'; }
default_dev_is() { defaults | grep -q " dev $1\b"; }
carrier() { [[ $(cat /sys/class/net/eth0/carrier 2>/dev/null) == "$1" ]]; }
rtt_at_least() { (($(nv get wan_track_rtt_ms 2>/dev/null || echo 0) >= $1)); }
net_diag() { echo "policy $(nv get cur_net_policy); wan $(nv get wan_track_state), wifi $(nv get wifi_track_state); routes: $(ip -4 route | tr '\n' ';') rules: $(ip rule | tr '\n' ';')"; }

uplinks_start_linkmgr

dev_wait_for 60 policy_is 0 || dev_fail "wired not chosen: $(net_diag)"
dev_wait_for 30 setting_is wan_track_state up || dev_fail "wired not tracked: $(net_diag)"
dev_wait_for 30 setting_is wifi_track_state up || dev_fail "Wi-Fi not tracked: $(net_diag)"
dev_log "rp_filter all/default: $(cat /proc/sys/net/ipv4/conf/all/rp_filter)/$(cat /proc/sys/net/ipv4/conf/default/rp_filter)"

# Loss and delay on the way to the wired far side.
if modprobe sch_netem 2>/dev/null &&
    ip netns exec up-eth0 tc qdisc add dev far1 root netem delay 40ms loss 30%; then
    downs0=$(syslog_count "wan reachability down")
    dev_wait_for 90 rtt_at_least 40 || dev_fail "round-trip time without the delay: $(nv get wan_track_rtt_ms)"
    dev_sleep 60
    dev_log "netem 30 % loss, 40 ms: $(($(syslog_count "wan reachability down") - downs0)) changes to down in 60 s (two targets, default thresholds), rtt $(nv get wan_track_rtt_ms) ms"
    ip netns exec up-eth0 tc qdisc del dev far1 root
    dev_wait_for 30 setting_is wan_track_state up || dev_fail "wired not up after the loss: $(net_diag)"
    dev_wait_for 60 policy_is 0 || dev_fail "wired not chosen after the loss: $(net_diag)"
else
    dev_log "no netem in this kernel: loss and delay not tried"
fi

# Only the far side of the wired upstream dies.
t0=$EPOCHREALTIME
far_cut
DEV_POLL=0.1 dev_wait_for 60 default_dev_is wlan0 || dev_fail "no default route via wlan0 after the far side went: $(net_diag)"
t1=$EPOCHREALTIME
dev_log "failover: default route via wlan0 $(dev_elapsed "$t0" "$t1") s after the wired far side went"
dev_assert carrier 1
dev_assert setting_is wan_track_state down
dev_wait_for 30 policy_is 1 || dev_fail "cur_net_policy not 1: $(net_diag)"

t0=$EPOCHREALTIME
far_restore
DEV_POLL=0.1 dev_wait_for 60 default_dev_is eth0 || dev_fail "no default route via eth0 after the far side came back: $(net_diag)"
t1=$EPOCHREALTIME
dev_log "failback: default route via eth0 $(dev_elapsed "$t0" "$t1") s after the wired far side came back"
dev_wait_for 30 policy_is 0 || dev_fail "cur_net_policy not 0 after failback: $(net_diag)"
echo PASS
