#!/bin/bash
# The station's state from the supplicant's control socket (the fake
# supplicant serves one): wlanmgr and the relay ask the socket and start no
# "wpa_cli ... status"; once the supplicant is gone they fall back to wpa_cli.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

station_defaults

# Joined, as the socket tells it; wpa_cli would tell otherwise, so a fallback shows.
sbx_wpa_ctrl_reply STATUS $'bssid=02:00:00:00:02:01\nfreq=2437\nssid=Bluecrest-test\nid=0\nmode=station\nwpa_state=COMPLETED\naddress=02:00:00:00:02:02\n'
sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid'
sbx_fake_script wpa_cli '
case " $* " in
*" status "*) echo "wpa_state=DISCONNECTED" ;;
esac'
sbx_dhcp_server wlan0

# GET_WIFI_STAT through the relay's socket: the answer, or "none".
wifi_stat() {
    python3 - <<'PY'
import socket, struct
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect("/tmp/cmdrelay")
s.sendall(b"GET_WIFI_STAT\r\n")
b = b""
while len(b) < 4:
    c = s.recv(4 - len(b))
    if not c:
        break
    b += c
print(struct.unpack("=i", b)[0] if len(b) == 4 else "none")
PY
}
stat_is() { [[ $(wifi_stat) == "$1" ]]; }
asked() { [[ -f $SBX_FAKES/wpa_ctrl.calls ]] && (($(grep -c '^STATUS$' "$SBX_FAKES/wpa_ctrl.calls") >= $1)); }

sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "no relay socket"
sbx_start_daemon wlanmgr /tmp/apps/wlanmgr

# Cycle 1 starts the supplicant, which serves the socket; cycle 2 reads
# COMPLETED there and runs the DHCP client.
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 1 || sbx_fail "supplicant not started"
sbx_wait_for 5 test -S /tmp/run/wpa_supplicant/wlan0 || sbx_fail "no control socket"
sbx_wait_for 25 file_has /tmp/wlan0/resolv.conf "nameserver 10.0.2.1" || sbx_fail "no lease on wlan0"
sbx_assert asked 1
sbx_assert_eq 0 "$(call_count wpa_cli " status")" "wpa_cli status calls of wlanmgr"

# The relay: the socket's state, no wpa_cli.
sbx_assert_eq 2 "$(wifi_stat)" "GET_WIFI_STAT, joined"
sbx_wpa_ctrl_reply STATUS $'ssid=Bluecrest-test\nwpa_state=SCANNING\n'
sbx_assert_eq 0 "$(wifi_stat)" "GET_WIFI_STAT, scanning"
sbx_assert_eq 0 "$(call_count wpa_cli " status")" "wpa_cli status calls"

# The supplicant ends and takes its socket along (wlanmgr stopped first, so
# it does not start another): the relay falls back to wpa_cli.
sbx_wpa_ctrl_reply STATUS $'wpa_state=COMPLETED\n'
sbx_stop_daemon wlanmgr
kill "$(<"$SBX_FAKES/supplicant.pid")"
sbx_wait_for 5 sbx__gone "$(<"$SBX_FAKES/supplicant.pid")" || sbx_fail "supplicant kept running"
sbx_wait_for 5 eval '[[ ! -e /tmp/run/wpa_supplicant/wlan0 ]]' || sbx_fail "control socket kept"
sbx_assert_eq 0 "$(wifi_stat)" "GET_WIFI_STAT from wpa_cli"
sbx_assert_eq 1 "$(call_count wpa_cli "-p /tmp/run/wpa_supplicant -i wlan0 status")" "relay's wpa_cli"
echo "station_ctrl: ok"
