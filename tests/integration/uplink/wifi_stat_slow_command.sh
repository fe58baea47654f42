#!/usr/bin/env bash
# Wi-Fi is the uplink; another root client keeps the relay's command queue
# busy with slow commands. The Wi-Fi state queries are answered beside them,
# so Wi-Fi stays usable on every pass: no "WIFI is disable", no re-activation.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

# Sends one command line to the relay and goes without waiting for the answer.
relay_send() {
    python3 - "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect("/tmp/cmdrelay")
s.sendall(sys.argv[1].encode() + b"\r\n")
s.close()
PY
}
count() { grep -c "$1" "$SANDBOX_DIR/syslog" || true; }

uplink_on_wifi_alone

dels=$(count 'cmdrelay: "route del default" ->')
asked=$(count 'wifi_stat=2')
# About three passes with the command queue never empty (3 s commands, one
# every 2.5 s).
for _ in 1 2 3 4 5 6 7; do
    relay_send "sleep 3"
    sleep 2.5
done
sbx_wait_for 10 sh -c "[ \$(grep -c 'wifi_stat=2' $SANDBOX_DIR/syslog) -ge $((asked + 3)) ]" ||
    sbx_fail "Wi-Fi state not answered on every pass: $(grep 'wifi_stat=' "$SANDBOX_DIR/syslog" | tail -n 5)"
sbx_assert_not_contains "$(sbx_syslog)" "netswitch checkPriority set error WIFI is disable" syslog
sbx_assert_eq "$dels" "$(count 'cmdrelay: "route del default" ->')" "route del default requests"
sbx_assert_eq 1 "$(policy)" "cur_net_policy"
echo PASS
