#!/usr/bin/env bash
# Reachability tracking turned on and off while linkmgr runs, with a target
# that is unreachable from the start: off, nothing is probed and nothing
# changes; on, wired counts as down and Wi-Fi takes over; off again, wired
# comes back and the tracker's rule and table go.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

far=$(sbx_far_host eth0)
sbx_far_cut eth0
nv set print_log_en=1
nv set wired_connect_type=1
uplink_dhcp eth0
uplink_dhcp wlan0
wifi_connected
uplink_start

expect_within 25 "wired chosen" policy_is 0
expect_within 5 "Wi-Fi lease released, as without tracking" no_ipv4 wlan0
# Off: no thread, no rule, no state.
sbx_assert_eq 5 "$(sbx_threads "$(sbx_daemon_pid linkmgr)")" "threads"
sbx_assert_not_contains "$(ip rule)" "lookup 201" "rules"
sbx_assert_eq "" "$(nv get wan_track_state 2>/dev/null || true)" "state while off"
sent() { ip netns exec up-eth0 iptables -L FORWARD -v -x -n | awk '/far-eth0/ { print $1 }'; }
sbx_assert_eq 0 "$(sent)" "requests dropped on the far side while off"

nv set track_interval=1
nv set "wan_track_ip=$far"
tracked_down() { [[ $(nv get wan_track_state 2>/dev/null) == down ]]; }
expect_within 15 "wired unreachable from the start" tracked_down
expect_within 10 "Wi-Fi chosen" policy_is 1
expect_within 5 "default route via wlan0" default_dev_is wlan0
sbx_assert_contains "$(ip rule)" "oif eth0 lookup 201" "rules"
sbx_assert sbx_has_carrier eth0

nv set wan_track_ip=
tracking_off() { [[ $(nv get wan_track_state 2>/dev/null) == off ]]; }
expect_within 15 "tracking off" tracking_off
expect_within 10 "wired chosen again" policy_is 0
expect_within 5 "default route via eth0" default_dev_is eth0
no_rule() { ! ip rule | grep -q "lookup 201"; }
expect_within 5 "rule gone" no_rule
sbx_assert_eq "" "$(ip route show table 201)" "table 201"
echo PASS
