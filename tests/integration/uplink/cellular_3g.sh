#!/usr/bin/env bash
# Cellular first in the priorities, as 3G over ppp0: the device route over
# ppp0, the PPP resolver file, the cellular LED; a wired default route that
# shows up later is removed again.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

nv set print_log_en=1
nv set net_priority1=2
nv set net_priority2=0
nv set net_priority3=1
nv set wire1_enable=1
nv set pppd_linkup=1
wifi_disconnected
uplink_dhcp ppp0
ip addr add 10.0.1.50/24 dev eth0
uplink_start

expect_within 25 "cellular chosen" policy_is 2
expect_within 3 "default route over ppp0" default_dev_is ppp0
sbx_assert resolver_is 10.0.4.1
sbx_assert_contains "$(sbx_fake_calls gpioctl)" "setled 1 1"
expect_within 8 "LAN sharing over ppp0" nat_points_at ppp0

ip route append default via 10.0.1.1 dev eth0
expect_within 8 "wired default route removed" no_default_dev eth0
sbx_assert default_dev_is ppp0
sbx_assert_contains "$(sbx_syslog)" "set 3g done 000!"

# PPP link down: wired (second priority) takes over.
nv set pppd_linkup=0
expect_within 10 "wired chosen after the PPP link fell" policy_is 0
echo PASS
