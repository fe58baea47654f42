#!/bin/bash
# dhcpwatch on the simulated device: starts busybox udhcpc on the cellular
# interface named by "lte_interface" against an upstream DHCP server, leaves a
# running client alone, starts it again once it is gone, and refuses a value
# that is not a plain interface name.
set -euo pipefail
. "$SANDBOX_LIB"

NVRAM=/tmp/apps/nvram
PIDFILE=/tmp/run/udhcpc.pid
mkdir -p /tmp/run
sbx_dhcp_server usb0
$NVRAM set lte_interface=usb0

client_count() { pgrep -fc 'udhcpc -i usb0 -p /tmp/run/udhcpc.pid' || true; }
# udhcpc goes to the background once it has a lease (a forked child in a
# session of its own) and then writes its new pid: settled when the pid file
# names the one client that runs, and that client is the background one.
client_settled() {
    local pid
    pid=$(pgrep -f 'udhcpc -i usb0 -p /tmp/run/udhcpc.pid') || return 1
    [[ -s $PIDFILE && $(cat $PIDFILE) == "$pid" ]] || return 1
    [[ $(awk '{print $6}' /proc/"$pid"/stat 2>/dev/null) == "$pid" ]]
}
leased() { ip -4 -o addr show dev usb0 | grep -q ' 10\.0\.3\.1[0-9][0-9]/24'; }
client_gone() { ! kill -0 "$1" 2>/dev/null; }

out=$(/tmp/apps/dhcpwatch) || sbx_fail "dhcpwatch exit status $?"
sbx_assert_eq "" "$out" "dhcpwatch output"
sbx_wait_for 10 leased || sbx_fail "usb0 got no lease"
sbx_wait_for 5 client_settled || sbx_fail "udhcpc did not write $PIDFILE"
sbx_wait_file 5 /tmp/usb0/resolv.conf || sbx_fail "no /tmp/usb0/resolv.conf"
pid=$(cat $PIDFILE)
sbx_assert_eq "udhcpc -i usb0 -p /tmp/run/udhcpc.pid " "$(tr '\0' ' ' </proc/"$pid"/cmdline)" \
    "client command line"

# Running: a second check starts nothing.
/tmp/apps/dhcpwatch >/dev/null || sbx_fail "dhcpwatch exit status $?"
sleep 0.5
sbx_assert_eq 1 "$(client_count)" "clients after a second check"
sbx_assert_eq "$pid" "$(cat $PIDFILE)" "pid file"

# Gone: started again.
kill "$pid"
sbx_wait_for 5 client_gone "$pid" || sbx_fail "udhcpc did not stop"
/tmp/apps/dhcpwatch >/dev/null || sbx_fail "dhcpwatch exit status $?"
sbx_wait_for 10 client_settled || sbx_fail "udhcpc was not started again"
sbx_assert_eq 1 "$(client_count)" "clients after the restart"

# A value that would add udhcpc options (or run code in a shell) is refused.
pid=$(cat $PIDFILE)
kill "$pid"
sbx_wait_for 5 client_gone "$pid" || sbx_fail "udhcpc did not stop"
cat >/tmp/evil.sh <<'EOS'
#!/bin/sh
touch /tmp/pwned
EOS
chmod 0755 /tmp/evil.sh
for value in 'usb0 -s /tmp/evil.sh' 'usb0;/tmp/evil.sh' '$(/tmp/evil.sh)'; do
    $NVRAM set "lte_interface=$value"
    out=$(/tmp/apps/dhcpwatch) || sbx_fail "dhcpwatch exit status $?"
    sbx_assert_eq "dhcpwatch lte_interface is not a plain interface name, udhcpc not started" \
        "$out" "dhcpwatch output for '$value'"
done
$NVRAM unset lte_interface
out=$(/tmp/apps/dhcpwatch) || sbx_fail "dhcpwatch exit status $?"
sbx_assert_eq "dhcpwatch cannot read lte_interface, udhcpc not started" "$out" "output when unset"
sleep 1
sbx_assert_eq 0 "$(pgrep -c udhcpc || true)" "clients started for unsafe values"
[[ -e /tmp/pwned ]] && sbx_fail "a settings value ran code"
echo PASS
