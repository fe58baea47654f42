#!/usr/bin/env bash
# Wired by DHCP is chosen; the cable is cut and Wi-Fi takes over within one
# pass; the cable comes back and wired is chosen again.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

nv set print_log_en=1
nv set wired_connect_type=1
uplink_dhcp eth0
uplink_dhcp wlan0
wifi_connected
uplink_start

# Wired chosen: default route, resolver, LAN sharing, policy.
expect_within 25 "wired chosen" policy_is 0
expect_within 5 "default route via eth0" default_dev_is eth0
sbx_assert_eq "default via 10.0.1.1 dev eth0" "$(defaults)" "default routes"
expect_within 12 "LAN sharing over eth0" nat_points_at eth0
sbx_assert resolver_is 10.0.1.1
sbx_assert_eq 1 "$(cat /proc/sys/net/ipv4/ip_forward)" "ip_forward"
sbx_assert_contains "$(sbx_fake_calls gpioctl)" "setled 1 0"
# The Wi-Fi lease was released when wired took over.
expect_within 5 "Wi-Fi lease released" no_ipv4 wlan0

# Cable cut: within one pass Wi-Fi is chosen.
sbx_cut eth0
expect_within 8 "Wi-Fi chosen within one pass" policy_is 1
sbx_assert subnet_route_gone eth0 10.0.1.0/24
expect_within 3 "wired lease released" no_ipv4 eth0
sbx_assert_contains "$(cat "$SANDBOX_DIR/dnsmasq-eth0.log")" "DHCPRELEASE" "wired dnsmasq log"
sbx_assert no_default_dev eth0
sbx_assert resolver_is 10.0.2.1
# The renewed Wi-Fi lease brings the default route via wlan0.
expect_within 3 "default route via wlan0" default_dev_is wlan0
sbx_assert_eq "default via 10.0.2.1 dev wlan0" "$(defaults)" "default routes"
expect_within 8 "LAN sharing over wlan0" nat_points_at wlan0
sbx_assert nat_not_at eth0

# Cable back: wired again, with a full activation.
sbx_restore eth0
expect_within 10 "wired chosen again" policy_is 0
expect_within 5 "default route via eth0 again" default_dev_is eth0
sbx_assert no_default_dev wlan0
sbx_assert resolver_is 10.0.1.1
echo PASS
