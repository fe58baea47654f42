#!/bin/bash
# uplink-ctl against a running device demo: bad commands are refused with the
# reason and change nothing; good ones are carried out inside the demo's
# sandbox; the demo is found every time, never one of its subshells.
set -euo pipefail
. "$SANDBOX_LIB"
# shellcheck disable=SC1091
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

CTL=$SANDBOX_SRC/tests/integration/uplink/uplink-ctl
# Redrawn every second, so subshells of the demo come and go all the time.
DEMO_INTERVAL=1 sbx_start_daemon viewer "$SANDBOX_SRC/tests/sandbox/device-demo"
sbx_wait_for 60 grep -q "^-- daemons" "$SANDBOX_DIR/demo-view" ||
    sbx_fail "no view: $(sbx_daemon_out viewer)"

# Status and the message's key part for each refused command.
refused() {
    local want_rc=$1 want=$2 rc=0 out
    shift 2
    out=$("$CTL" "$@" 2>&1) || rc=$?
    sbx_assert_eq "$want_rc" "$rc" "status of uplink-ctl $*"
    sbx_assert_contains "$out" "$want" "answer to uplink-ctl $*"
}
refused 2 "usage: uplink-ctl cut|restore"
refused 1 "unknown interface 'eth9' (one of eth0 wlan0 ppp0)" cut eth9
refused 1 "unknown interface 'usb0'" restore usb0
refused 1 "usage: cut eth0|wlan0|ppp0" cut
refused 1 "usage: cut eth0|wlan0|ppp0" cut eth0 wlan0
refused 1 "unknown command 'unplug'" unplug eth0
refused 1 "unknown daemon 'sshd'" stop sshd
refused 1 "cmdrelay is already running" start cmdrelay
refused 1 "usage: set KEY=VALUE" set =1
refused 1 "usage: set KEY=VALUE" set wifi_ssid
sbx_assert sbx_has_carrier eth0

ok() {
    local out
    out=$("$CTL" "$@" 2>&1) || sbx_fail "uplink-ctl $*: $out"
    sbx_assert_contains "$out" "ok: $*" "answer to uplink-ctl $*"
}
ok cut eth0
sbx_assert sbx__no_carrier eth0
ok restore eth0
sbx_assert sbx_has_carrier eth0
ok set wifi_ssid=demo net
sbx_assert_eq "demo net" "$(nv get wifi_ssid)" "wifi_ssid"
pid=$(sbx_daemon_pid diskmon)
ok stop diskmon
sbx_assert sbx__gone "$pid"
refused 1 "diskmon is not running" stop diskmon
ok start diskmon
sbx_wait_for 10 grep -q "diskmon  *alive pid [0-9]* restarts 1" "$SANDBOX_DIR/demo-view" ||
    sbx_fail "view: $(cat "$SANDBOX_DIR/demo-view")"

# Found every time while the demo keeps forking.
for ((i = 0; i < 10; i++)); do
    "$CTL" help >/dev/null || sbx_fail "call $i of help failed"
done
echo PASS
