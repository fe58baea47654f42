#!/usr/bin/env bash
# The renew sequence (release, wait until the client took it, renew) against
# the real busybox udhcpc and dnsmasq: every round the server sees the
# RELEASE before the new DISCOVER / REQUEST, and the client ends bound. The
# order depends on when the client runs, so several rounds.
# Usage (inside the sandbox): renew_order.sh RENEW_PROBE
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
probe=$1
rounds=12
log=$SANDBOX_DIR/dnsmasq-wlan0.log

uplink_dhcp wlan0
# udhcpc went to the background once bound: find it by its command line.
client=$(pgrep -f '^udhcpc -i wlan0') || sbx_fail "no DHCP client on wlan0"

# The server's DHCP messages after line $1 of its log, one word each.
dhcp_since() { tail -n +"$(($1 + 1))" "$log" | grep -oE 'DHCP(DISCOVER|REQUEST|RELEASE|ACK|OFFER|NAK)' || true; }
bound_again() { dhcp_since "$1" | grep -qx DHCPACK && has_ipv4 wlan0 && [[ -s /tmp/wlan0/resolv.conf ]]; }

for ((i = 1; i <= rounds; i++)); do
    expect_within 10 "round $i: client bound before the sequence" has_ipv4 wlan0
    mark=$(wc -l <"$log")
    "$probe" "$client"
    expect_within 10 "round $i: bound again after the renew" bound_again "$mark"
    seen=$(dhcp_since "$mark" | tr '\n' ' ')
    first=$(dhcp_since "$mark" | grep -vE 'DHCP(ACK|OFFER|NAK)' | head -1)
    sbx_assert_eq DHCPRELEASE "$first" "round $i: first message after the sequence ($seen)"
    sbx_assert_contains "$seen" "DHCPRELEASE DHCP" "round $i: a new lease asked after the release"
    kill -0 "$client" || sbx_fail "round $i: the client is gone"
done
echo PASS
