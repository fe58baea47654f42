#!/bin/bash
# IcmpPing on a real raw socket: an upstream that answers, one that does not
# (echo requests dropped there) while another ping's replies, with another
# identifier, keep arriving.
set -euo pipefail
. "$SANDBOX_LIB"
probe=${1:?usage: icmp_ping.sh PROBE}

ip addr add 10.0.2.2/24 dev wlan0
ip addr add 10.0.1.2/24 dev eth0

out=$("$probe" 10.0.2.1)
sbx_assert_eq "ping 10.0.2.1 [10.0.2.1]" "$(sed -n 1p <<<"$out")" "banner"
sbx_assert_eq "" "$(sed -n 2p <<<"$out")" "reply line"
result=$(sed -n 3p <<<"$out")
[[ $result =~ ^result=1\ ms=([0-9]+)$ ]] || sbx_fail "answered probe: $out"
# Answered before the give-up time of 500 passes (a busy machine may be slow).
((BASH_REMATCH[1] < 9500)) || sbx_fail "answer took ${BASH_REMATCH[1]} ms"
# SIGINT is ignored only during the probe: a program started afterwards (a
# DHCP client) must still take it. SigIgn bit 1 is SIGINT.
ign=$(sed -n 's/^child_sigign=//p' <<<"$out")
[[ -n $ign ]] && (((16#$ign & 2) == 0)) || sbx_fail "a child started after the probe ignores SIGINT: $ign"

# No answer from wlan0's upstream; meanwhile a ping over eth0 gets replies
# (raw ICMP sockets see them too) that the prober must pass over.
sbx_up wlan0 iptables -A INPUT -p icmp --icmp-type echo-request -j DROP
ping -n -i 0.2 -w 12 10.0.1.1 >"$SBX_DIR/other-ping.out" 2>&1 &
other=$!
out=$("$probe" 10.0.2.1)
wait "$other" || true
[[ $out =~ ^"ping 10.0.2.1 [10.0.2.1]"$'\n'"tryCnt>500"$'\n'"result=0 ms="([0-9]+)$'\n'"child_sigign="[0-9a-f]+$ ]] ||
    sbx_fail "unanswered probe: $out"
ms=${BASH_REMATCH[1]}
# 500 passes of at least 20 ms each; no upper bound, the machine may be busy.
((ms >= 9500)) || sbx_fail "unanswered probe gave up after $ms ms"
replies=$(grep -c 'bytes from 10.0.1.1' "$SBX_DIR/other-ping.out" || true)
((replies >= 30)) || sbx_fail "the other ping got only $replies replies"
echo PASS
