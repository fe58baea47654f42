#!/bin/bash
# The platform's udhcpc script against sbx_dhcp_server: lease, resolver files,
# the lease's router as default route (none for the 3G link), release and renew
# by signal; DNS and NTP upstream.
set -euo pipefail
. "$SANDBOX_LIB"

sbx_dhcp_server eth0
sbx_dhcp_server ppp0
sbx_start_daemon udhcpc-eth0 udhcpc -i eth0
# The cellular client as the device starts it, with its pid file.
sbx_start_daemon udhcpc-ppp0 udhcpc -i ppp0 -p /tmp/run/udhcpc.pid

sbx_wait_file 10 /tmp/eth0/resolv.conf || sbx_fail "no /tmp/eth0/resolv.conf: $(sbx_daemon_out udhcpc-eth0)"
sbx_assert_eq "nameserver 10.0.1.1" "$(cat /tmp/eth0/resolv.conf)" "eth0 resolv.conf"
sbx_wait_file 10 /tmp/ppp/resolv.conf || sbx_fail "no /tmp/ppp/resolv.conf"
sbx_assert_eq "nameserver 10.0.4.1" "$(cat /tmp/ppp/resolv.conf)" "3G resolv.conf"
[[ ! -e /tmp/ppp0 ]] || sbx_fail "3G lease wrote /tmp/ppp0"
cell=$(cat /tmp/run/udhcpc.pid)
sbx_assert_eq "udhcpc -i ppp0 -p /tmp/run/udhcpc.pid" "$(tr '\0' ' ' </proc/"$cell"/cmdline | sed 's/ $//')" "pid file's process"

addr=$(ip -4 -o addr show dev eth0 | awk '{ print $4 }')
[[ $addr =~ ^10\.0\.1\.1[0-9][0-9]/24$ ]] || sbx_fail "eth0 address '$addr'"
sbx_assert_eq "default via 10.0.1.1 dev eth0" "$(ip route show default | sed "s/ *$//")" "default routes"

# Found the way the device's programs look it up: by command line text.
pid=$(pgrep -f '^udhcpc -i eth0$') || sbx_fail "no process 'udhcpc -i eth0'"
sbx_assert_eq "udhcpc -i eth0" "$(tr '\0' ' ' </proc/"$pid"/cmdline | sed 's/ $//')" "cmdline"

# Names resolve through the upstream's DNS (every name maps to the upstream).
cp /tmp/eth0/resolv.conf /etc/resolv.conf
sbx_assert_contains "$(getent hosts pool.ntp.org)" "10.0.1.1" "DNS answer"

# NTP from the upstream, reached by name as the time sync does.
sbx_ntp_server eth0
ntp_query() {
    python3 - "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1)
s.sendto(b"\x1b" + 47 * b"\0", (sys.argv[1], 123))
reply, _ = s.recvfrom(512)
sys.exit(0 if len(reply) >= 48 and reply[0] & 7 == 4 else 1)
PY
}
sbx_wait_for 10 ntp_query time.nist.gov 2>/dev/null || sbx_fail "no NTP reply: $(cat /run/sandbox/chronyd-eth0.log)"

# Release (SIGUSR2) drops the address, renew (SIGUSR1) gets it back.
kill -USR2 "$pid"
sbx_wait_for 5 sh -c '! ip -4 -o addr show dev eth0 | grep -q inet' || sbx_fail "release kept the address"
sbx_assert_eq "" "$(ip route show default)" "default routes after release"
rm /tmp/eth0/resolv.conf
kill -USR1 "$pid"
sbx_wait_file 10 /tmp/eth0/resolv.conf || sbx_fail "renew wrote no resolv.conf"
sbx_wait_for 5 sh -c 'ip -4 -o addr show dev eth0 | grep -q "inet 10.0.1."' || sbx_fail "renew: no address"
sbx_assert_eq "default via 10.0.1.1 dev eth0" "$(ip route show default | sed "s/ *$//")" "default routes after renew"
echo "dhcp: ok"
