#!/bin/bash
# The control socket client against the real wpa_supplicant 2.10 (its wired
# driver on the sandbox's wlan0, a veth here): an autobound client gets the
# very text the real wpa_cli prints, and the relay's GET_WIFI_STAT is answered
# from the socket without starting wpa_cli (the recording stand-in is first on
# PATH). Once the supplicant has ended, the relay falls back to wpa_cli.
#   real_ctrl_socket.sh ASK   (ASK: the wlanmgr_ctrl_ask helper)
set -euo pipefail
. "$SANDBOX_LIB"
ask=$1
supplicant=$(sbx_real_tool wpa_supplicant) || true
cli=$(sbx_real_tool wpa_cli) || true
[[ -x $supplicant && -x $cli ]] || sbx_fail "real wpa_supplicant and wpa_cli needed (scripts/deps.sh)"

printf 'ctrl_interface=/tmp/run/wpa_supplicant\nap_scan=0\n' >/tmp/wired.conf
"$supplicant" -B -Dwired -i wlan0 -c /tmp/wired.conf -P /tmp/supplicant.pid >/tmp/supplicant.out 2>&1 ||
    sbx_fail "wpa_supplicant did not start: $(</tmp/supplicant.out)"
sbx_wait_for 10 test -S /tmp/run/wpa_supplicant/wlan0 || sbx_fail "no control socket"
echo "control directory: $(stat -c '%a %U:%G' /tmp/run/wpa_supplicant)"

ping=$("$ask" /tmp/run/wpa_supplicant wlan0 PING) || sbx_fail "PING: $ping"
sbx_assert_eq PONG "$ping" "PING"
# The same text as wpa_cli prints (its output read the same way).
mine=$("$ask" /tmp/run/wpa_supplicant wlan0 STATUS) || sbx_fail "STATUS: $mine"
theirs=$("$cli" -p /tmp/run/wpa_supplicant -i wlan0 status)
sbx_assert_contains "$mine" "wpa_state="
sbx_assert_eq "$theirs" "$mine" "STATUS reply against wpa_cli's output"
echo "$mine"

# The relay asks the socket: the answer wpa_cli's text gives, no wpa_cli started.
want=0
[[ $'\n'$theirs$'\n' == *$'\nwpa_state=COMPLETED\n'* ]] && want=2
wifi_stat() {
    python3 -c '
import socket, struct
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect("/tmp/cmdrelay")
s.sendall(b"GET_WIFI_STAT\r\n")
b = s.recv(4)
print(struct.unpack("=i", b)[0] if len(b) == 4 else "none")'
}
sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "no relay socket"
sbx_fake_script wpa_cli 'echo wpa_state=COMPLETED'
sbx_assert_eq "$want" "$(wifi_stat)" "GET_WIFI_STAT from the socket"
sbx_assert_eq "" "$(sbx_fake_calls wpa_cli)" "wpa_cli calls"

kill "$(</tmp/supplicant.pid)"
sbx_wait_for 10 eval '[[ ! -e /tmp/run/wpa_supplicant/wlan0 ]]' || sbx_fail "socket kept"
sbx_assert_eq 2 "$(wifi_stat)" "GET_WIFI_STAT from wpa_cli"
sbx_assert_eq "-p /tmp/run/wpa_supplicant -i wlan0 status" "$(sbx_fake_calls wpa_cli)" "wpa_cli calls"
echo "real_ctrl_socket: ok"
