#!/usr/bin/env bash
# Wi-Fi is the only uplink (cable out from the start); when it drops too,
# "cur_net_policy" becomes -1 and the default routes go.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

uplink_on_wifi_alone

wifi_disconnected
expect_within 8 "no uplink" policy_is -1
expect_within 3 "default routes removed" no_default_route
# Logged once the last route request has been answered, after the route went.
sbx_wait_syslog 3 "netswitch all disable remove default route ret=2" ||
    sbx_fail "no log line of the removal"
echo PASS
