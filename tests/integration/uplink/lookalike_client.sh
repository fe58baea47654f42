#!/usr/bin/env bash
# A local user's process whose command line reads like the wired DHCP
# client's, started before the real one (so first in /proc): when wired is
# chosen, linkmgr's release and renew go to the real client. The look-alike is
# a sleep, which either signal would end.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

nv set print_log_en=1
nv set wired_connect_type=1
text="udhcpc -i eth0 -f"
sbx_start_daemon lookalike setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    bash -c 'exec -a "$0" sleep 600' "$text"
lookalike=$(sbx_daemon_pid lookalike)
in_place() {
    [[ $(tr '\0' ' ' <"/proc/$lookalike/cmdline") == "$text 600 " &&
        $(stat -c %u "/proc/$lookalike") == 65534 ]]
}
sbx_wait_for 5 in_place || sbx_fail "look-alike did not start"

uplink_dhcp eth0
client=$(pgrep -u 0 -f "^udhcpc -i eth0") || sbx_fail "no DHCP client on eth0"
((lookalike < client)) || sbx_fail "look-alike $lookalike does not come before the client $client"
log=$SANDBOX_DIR/dnsmasq-eth0.log
mark=$(wc -l <"$log")
released() { tail -n +"$((mark + 1))" "$log" | grep -q DHCPRELEASE; }

uplink_start
expect_within 25 "wired chosen" policy_is 0
# Taking wired renews its lease: the release reaches the server.
expect_within 10 "the real client released its lease" released
expect_within 10 "leased again" has_ipv4 eth0
kill -0 "$client" || sbx_fail "the real client is gone"
in_place || sbx_fail "the look-alike was signalled"
echo PASS
