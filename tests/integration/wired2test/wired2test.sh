#!/usr/bin/env bash
# Wired self-test of the real linkmgr with the real ping: the verdict is "1"
# while the test peer 192.168.2.128 answers on the wired upstream and "0"
# once it is gone.
set -euo pipefail
. "$SANDBOX_LIB"

nv() { /tmp/apps/nvram get "$1" 2>/dev/null || true; }
verdict_is() { [[ $(nv Wired2Test) == "$1" ]]; }

/tmp/apps/nvram set low_power_mode=1  # the uplink loop leaves eth0 alone
/tmp/apps/nvram set sync_mode=1
ip addr add 192.168.2.10/24 dev eth0
# A vanished peer shows after one address lookup of 0.3 s instead of 3 x 1 s.
sysctl -qw net.ipv4.neigh.eth0.mcast_solicit=1 net.ipv4.neigh.eth0.retrans_time_ms=300
sbx_up eth0 ip addr add 192.168.2.128/24 dev dev-eth0

sbx_start_daemon linkmgr /tmp/apps/linkmgr

touch /tmp/Wired2TestStart
sbx_wait_for 10 verdict_is 1 || sbx_fail "verdict '$(nv Wired2Test)' with the peer answering"

# The peer leaves: its address no longer resolves on the wire (the cached
# neighbour entry goes too, or pings would wait for echoes), each ping
# reports the loss after the address lookup gives up and all three attempts
# fail.
sbx_up eth0 ip addr del 192.168.2.128/24 dev dev-eth0
ip neigh flush dev eth0
/tmp/apps/nvram set Wired2Test=pending
sbx_wait_for 20 verdict_is 0 || sbx_fail "verdict '$(nv Wired2Test)' with the peer gone"

rm /tmp/Wired2TestStart
echo PASS
