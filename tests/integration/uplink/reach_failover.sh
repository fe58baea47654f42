#!/usr/bin/env bash
# Reachability tracking with a far host behind each upstream's gateway. Only
# the far side is cut (the gateway stops forwarding; carrier, DHCP and the
# gateway stay): the device moves to the next uplink and comes back once the
# far host answers again; a backup whose upstream died while it waited is
# skipped; with nothing reachable the best uplink with carrier stays.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

far_eth0=$(sbx_far_host eth0)
far_wlan0=$(sbx_far_host wlan0)
far_usb0=$(sbx_far_host usb0)
nv set print_log_en=1
nv set wired_connect_type=1
nv set wan_dial=2
nv set wire1_enable=1
nv set lte_linkup=1
nv set "wan_track_ip=$far_eth0"
nv set "wifi_track_ip=$far_wlan0"
nv set "modem_track_ip=$far_usb0"
nv set track_interval=1
uplink_dhcp eth0
uplink_dhcp wlan0
mkdir -p /tmp/run
uplink_dhcp usb0 -p /tmp/run/udhcpc.pid -f
wifi_connected
uplink_start

track() { nv get "$1_track_state" 2>/dev/null || true; }
track_is() { [[ $(track "$1") == "$2" ]]; }
states() { echo "wan=$(track wan) wifi=$(track wifi) modem=$(track modem) policy=$(policy)"; }

expect_within 25 "wired chosen" policy_is 0
expect_within 5 "default route via eth0" default_dev_is eth0
for t in wan wifi modem; do expect_within 10 "$t tracked up" track_is "$t" up; done
# The waiting uplinks keep their leases: their requests need the address.
sbx_assert has_ipv4 wlan0
sbx_assert has_ipv4 usb0
sbx_assert_contains "$(ip rule)" "oif wlan0 lookup 202" "rules"
sbx_assert_contains "$(ip route show table 202)" "default via 10.0.2.1 dev wlan0" "Wi-Fi's table"

# The active uplink's upstream dies.
sbx_far_cut eth0
expect_within 10 "wired unreachable ($(states))" track_is wan down
expect_within 10 "Wi-Fi chosen" policy_is 1
expect_within 5 "default route via wlan0" default_dev_is wlan0
sbx_assert no_default_dev eth0
sbx_assert sbx_has_carrier eth0
sbx_assert_contains "$(sbx_syslog)" "linkmgr: wan reachability down"

# Restored: back once the far host has answered the rounds it takes.
sbx_far_restore eth0
expect_within 10 "wired reachable again" track_is wan up
expect_within 10 "wired chosen again" policy_is 0
expect_within 5 "default route via eth0 again" default_dev_is eth0

# A backup's upstream dies while it waits: it is skipped on the next failover.
sbx_far_cut wlan0
expect_within 10 "Wi-Fi unreachable while waiting ($(states))" track_is wifi down
sbx_assert policy_is 0
sbx_far_cut eth0
expect_within 10 "wired unreachable" track_is wan down
expect_within 10 "cellular chosen, Wi-Fi passed over ($(states))" policy_is 2
expect_within 5 "default route via usb0" default_dev_is usb0

# Every upstream dead: the first uplink with carrier is kept, not nothing.
sbx_far_cut usb0
expect_within 10 "cellular unreachable" track_is modem down
expect_within 10 "wired kept while nothing is reachable ($(states))" policy_is 0
expect_within 5 "default route via eth0 while nothing is reachable" default_dev_is eth0
sbx_assert_eq 1 "$(defaults | wc -l)" "default routes"

# Wi-Fi's far side back first: Wi-Fi.
sbx_far_restore wlan0
expect_within 10 "Wi-Fi reachable again" track_is wifi up
expect_within 10 "Wi-Fi chosen when it alone is reachable" policy_is 1
echo PASS
