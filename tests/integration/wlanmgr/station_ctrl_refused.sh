#!/bin/bash
# Another user (uid 65534) owns /tmp/run before wlanmgr starts and serves a
# control socket at /tmp/run/wpa_supplicant/wlan0 that claims COMPLETED.
# wlanmgr must refuse it: never take the station for joined (no DHCP client,
# LED stays off), never ask it, never run wpa_cli against it (wpa_cli would
# talk to the same socket), and say why once, not every cycle.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

station_defaults
nv set wifi_enable=1 >/dev/null
# The supplicant stand-in only lives (no socket of its own); a wpa_cli that
# were asked would say joined, so any fallback shows.
sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid'
sbx_fake_script wpa_cli '
case " $* " in
*" status "*) printf "wpa_state=COMPLETED\nip_address=10.0.2.9\n" ;;
esac'

# The user's server, copied where the user can read it (not the checkout).
bin=$(mktemp -d /tmp/refused.XXXXXX)
chmod 755 "$bin"
cat >"$bin/server.py" <<'PY'
import os, socket, sys
d = "/tmp/run/wpa_supplicant"
os.makedirs(d, exist_ok=True)
os.chmod(d, 0o770)
path = d + "/wlan0"
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
log = open(sys.argv[1], "a", buffering=1)
while True:
    data, addr = s.recvfrom(4096)
    log.write(data.decode("utf-8", "replace") + "\n")
    if addr:
        s.sendto(b"bssid=02:00:00:00:02:01\nssid=Bluecrest-test\nwpa_state=COMPLETED\nip_address=10.0.2.9\n", addr)
PY
chmod 644 "$bin/server.py"
asked=$bin/asked.log
rm -rf /tmp/run  # the sandbox may have made it: the user takes it over
mkdir -m 755 /tmp/run
chown 65534:65534 /tmp/run
: >"$asked"
chown 65534:65534 "$asked"
sbx_start_daemon impostor setpriv --reuid=65534 --regid=65534 --clear-groups -- python3 "$bin/server.py" "$asked"
sbx_wait_for 5 test -S /tmp/run/wpa_supplicant/wlan0 || sbx_fail "the user's socket is not there"
sbx_assert_eq 65534 "$(stat -c %u /tmp/run/wpa_supplicant/wlan0)" "socket owner"

sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
out() { sbx_daemon_out wlanmgr; }
refusals() { local o; o=$(out); grep -c "wlanmgr /tmp/run/wpa_supplicant/wlan0 refused" <<<"$o" || true; }
unreadable_cycles() { local o; o=$(out); grep -c "wlanmgr unknow status=-1" <<<"$o" || true; }

sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 1 || sbx_fail "supplicant not started"
# Three station cycles with the supplicant running: each reads "not connected".
sbx_wait_for 60 eval '(($(unreadable_cycles) >= 3))' || sbx_fail "no cycles reading the refused socket: $(out)"
sbx_assert_eq 1 "$(refusals)" "refusal said once"
sbx_assert_contains "$(out)" "refused (Operation not permitted): station not connected" "why"
sbx_assert_eq "" "$(<"$asked")" "requests the user's socket received"
for cmd in " status" " scan_r" " reconfigure" " scan"; do
    sbx_assert_eq 0 "$(call_count wpa_cli "$cmd")" "wpa_cli$cmd"
done
sbx_assert not_running "udhcpc -i wlan0"
sbx_assert_not_contains "$(out)" "start dhcpc_pid" "DHCP client started"
sbx_assert_eq 0 "$(call_count gpioctl "setled 0 1")" "LED on"
sbx_assert_not_contains "$(out)" "setled 1" "LED on"
echo PASS
