#!/usr/bin/env bash
# Cellular first in the priorities, as 4G over usb0 with its DHCP client's pid
# file: resolver copy (announced without the gate), LED, renew by SIGUSR1,
# the default route the renewed lease brings.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

nv set net_priority1=2
nv set wan_dial=2
nv set wire1_enable=1
nv set lte_linkup=1
wifi_disconnected
mkdir -p /tmp/run
uplink_dhcp usb0 -p /tmp/run/udhcpc.pid -f
requests() { grep -c "DHCPREQUEST" "$SANDBOX_DIR/dnsmasq-usb0.log" || true; }
before=$(requests)
uplink_start

expect_within 25 "cellular chosen" policy_is 2
sbx_assert resolver_is 10.0.3.1
sbx_assert_contains "$(sbx_syslog)" "netswitch checkPriority cp /tmp/usb0/resolv.conf /etc"
sbx_assert_contains "$(sbx_fake_calls gpioctl)" "setled 1 1"
renewed() { (($(requests) > before)); }
expect_within 5 "4G lease renewed" renewed
sbx_assert_eq "$(cat /tmp/run/udhcpc.pid)" "$(sbx_daemon_pid udhcpc-usb0)" "pid file"

# The renewed lease brings the module's default route; later passes only
# confirm it, and the sharing follows it.
expect_within 3 "default route over usb0" default_dev_is usb0
expect_within 8 "LAN sharing over usb0" nat_points_at usb0
sbx_assert_eq "default via 10.0.3.1 dev usb0" "$(defaults)" "default routes"
echo PASS
