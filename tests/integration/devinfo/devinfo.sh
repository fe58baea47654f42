#!/usr/bin/env bash
# Device-info service of the real linkmgr: a query from loopback gets the
# fresh store's defaults; a set from loopback, or from the device to its own
# eth0 address, changes the store, commits and restarts the network and is
# answered 45,0,0; a set from an upstream host is answered 45,1,0 and changes
# nothing; one forging the device's own or a loopback source never arrives.
set -euo pipefail
. "$SANDBOX_LIB"

HERE=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
client() { python3 "$HERE/devinfo_client.py" "$@"; }
nv() { /tmp/apps/nvram get "$1" 2>/dev/null || true; }
port_bound() { ss -Hlun 'sport = :2700' | grep -q .; }

# The other tasks stay out of the way: the uplink loop waits in low-power
# mode and no NTP attempt is made. Neither touches the device-info keys.
/tmp/apps/nvram set low_power_mode=1
/tmp/apps/nvram set sync_mode=1
ip addr add 10.0.1.2/24 dev eth0

sbx_start_daemon linkmgr /tmp/apps/linkmgr
sbx_wait_for 5 port_bound || sbx_fail "nothing listens on UDP 2700"

# --- query from loopback: the defaults of a fresh store, header echoed
out=$(client 127.0.0.1 query 0102030405060708090a0b0c0d0e0f10)
sbx_assert_eq "len=162 type=44 hdr=0102030405060708090a0b0c0d0e0f10 name=BC_IPC dns=8.8.8.8 mask=255.255.255.0 gw=192.168.1.1 port=80 mac=50:22:33:55:66:77" \
    "$out" "query reply"
out=$(client 127.0.0.1 query)
sbx_assert_contains "$out" "len=162 type=44 hdr=00000000000000000000000000000000 name=BC_IPC" "4-byte query"

# --- set from loopback
if [[ -e /etc/nvram/nvram.db ]] && grep -qa 10.20.30.1 /etc/nvram/nvram.db; then
    sbx_fail "the persistent copy holds the new gateway before the set"
fi
out=$(client 127.0.0.1 set cam-1 1.1.1.1 255.255.0.0 10.20.30.1 8080 02:00:00:00:00:01)
sbx_assert_eq "len=12 reply=45,0,0" "$out" "set reply"
sbx_assert_eq "cam-1" "$(nv DevName)" DevName
sbx_assert_eq "10.20.30.1" "$(nv wan_static_gw)" wan_static_gw
sbx_assert_eq "255.255.0.0" "$(nv wan_static_netmask)" wan_static_netmask
sbx_assert_eq "1.1.1.1" "$(nv pri_dns)" pri_dns
sbx_assert_eq "1.1.1.1" "$(nv wire_pri_dns)" wire_pri_dns
sbx_assert_eq "8080" "$(nv http_port)" http_port
sbx_assert_eq "02:00:00:00:00:01" "$(nv wired_mac)" wired_mac
sbx_assert_eq "1" "$(nv http_port_change_reboot)" http_port_change_reboot
# The commit ran (and was waited for) before the answer: the persistent copy holds the set.
grep -qa 10.20.30.1 /etc/nvram/nvram.db || sbx_fail "the set was not committed"
sbx_wait_for 5 test -s /run/fakes/network.calls || sbx_fail "network restart not run"
network_calls() { wc -l </run/fakes/network.calls; }
sbx_assert_eq 1 "$(network_calls)" "network script runs"
out=$(client 127.0.0.1 query)
sbx_assert_contains "$out" "name=cam-1 dns=1.1.1.1 mask=255.255.0.0 gw=10.20.30.1 port=8080 mac=02:00:00:00:00:01" "query after set"

# The same set again changes nothing: answered, but no restart.
out=$(client 127.0.0.1 set cam-1 1.1.1.1 255.255.0.0 10.20.30.1 8080 02:00:00:00:00:01)
sbx_assert_eq "len=12 reply=45,0,0" "$out" "repeated set reply"
sleep 0.3
sbx_assert_eq 1 "$(network_calls)" "network script runs after an unchanged set"

# --- from the device to its own eth0 address: it arrives on lo, so it is the device's own
out=$(client 10.0.1.2 set cam-2 1.1.1.1 255.255.0.0 10.20.30.1 8080 02:00:00:00:00:01)
sbx_assert_eq "len=12 reply=45,0,0" "$out" "set to the device's own eth0 address"
sbx_assert_eq "cam-2" "$(nv DevName)" "DevName after a set to the eth0 address"
sbx_wait_for 5 sh -c '[ $(wc -l </run/fakes/network.calls) -eq 2 ]' || sbx_fail "network restart not run"

# --- from the wired upstream: queries are answered, sets refused with an answer
out=$(sbx_up eth0 python3 "$HERE/devinfo_client.py" 10.0.1.2 query)
sbx_assert_contains "$out" "len=162 type=44" "query from upstream"
out=$(sbx_up eth0 python3 "$HERE/devinfo_client.py" 10.0.1.2 set evil 6.6.6.6 255.0.0.0 6.6.6.1 81 66:66:66:66:66:66)
sbx_assert_eq "len=12 reply=45,1,0" "$out" "set from upstream"
sbx_assert_contains "$(sbx_daemon_out linkmgr)" \
    "WebCmdDeal DEVICE_SET refused from 10.0.1.1:" "linkmgr output"
# Forged sources the rule would take, the device's own address and a loopback
# one: the kernel drops such packets from another host before the service.
for src in 10.0.1.2 127.0.0.1; do
    out=$(sbx_up eth0 python3 "$HERE/devinfo_client.py" 10.0.1.2 spoof $src evil 6.6.6.6 255.0.0.0 6.6.6.1 81 66:66:66:66:66:66)
    sbx_assert_eq "sent" "$out" "forged packet from $src"
done
# A last upstream set marks the end: the forged ones went before it.
out=$(sbx_up eth0 python3 "$HERE/devinfo_client.py" 10.0.1.2 set evil 6.6.6.6 255.0.0.0 6.6.6.1 81 66:66:66:66:66:66)
sbx_assert_eq "len=12 reply=45,1,0" "$out" "set from upstream after the forged ones"
for key in DevName:cam-2 wan_static_gw:10.20.30.1 http_port:8080 pri_dns:1.1.1.1; do
    sbx_assert_eq "${key#*:}" "$(nv "${key%%:*}")" "${key%%:*} after upstream sets"
done
sbx_assert_eq 2 "$(network_calls)" "network script runs after the refused sets"

# --- any local process may send a set: one with terminal controls in the
# name is refused and answered so; its bytes never reach the output raw.
out=$(client 127.0.0.1 set $'\e]0;owned\a\e[2J\e[1;31mcam-3' 1.1.1.1 255.255.0.0 10.20.30.1 8080 02:00:00:00:00:01)
sbx_assert_eq "len=12 reply=45,1,0" "$out" "set with controls in the name"
# A datagram that begins with controls (its text is printed as received); it
# gets no answer, so the client gives up at once and the output is waited for.
client --wait 0.1 127.0.0.1 raw 1b5b324a0a6e657473776974636820666f7267656400 >/dev/null || true
sbx_assert_contains "$(sbx_daemon_out linkmgr)" \
    "WebCmdDeal DEVICE_SET refused: DEV_NAME is not printable text that fits its field" "linkmgr output"
sbx_wait_for 5 grep -qF 'receive request=\x1b[2J\x0anetswitch forged' "$SBX_DIR/linkmgr.out" ||
    sbx_fail "the raw datagram's text not shown escaped"
if sbx_daemon_out linkmgr | grep -q $'[\x01-\x08\x0b-\x1f\x7f]'; then
    sbx_fail "control bytes in linkmgr's output"
fi
sbx_assert_eq "cam-2" "$(nv DevName)" "DevName after the refused set"
sbx_assert_eq 2 "$(network_calls)" "network script runs after the refused set"

out=$(sbx_daemon_out linkmgr)
sbx_assert_contains "$out" "DevInfoTask start!" "linkmgr output"
sbx_assert_contains "$out" "devinfo nvram_commit 222" "linkmgr output"
echo PASS
