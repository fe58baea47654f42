#!/bin/bash
# wlanmgr in station mode with no DHCP server upstream: starting the client
# must not stop the loop (an update request is still taken), and the client
# must take SIGINT although wlanmgr was started in the background, where the
# shell hands it SIGINT ignored.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

nv set print_log_en=1 >/dev/null
cp "$SANDBOX_PREFIX/etc/wpa_supplicant.conf" /etc/wpa_supplicant.conf
sbx_fake_script wpa_cli '
case " $* " in
*" status "*) echo "wpa_state=COMPLETED" ;;
esac'

sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
pid=$(sbx_daemon_pid wlanmgr)
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 1 || sbx_fail "supplicant not started"
# Next cycle: COMPLETED, the client starts; without a server it goes to the background.
sbx_wait_for 40 running "udhcpc -i wlan0" || sbx_fail "DHCP client not started"

# The client does not ignore SIGINT (SigIgn bit 1 is SIGINT).
client=
for f in /proc/[0-9]*/cmdline; do
    c=$(tr '\0' ' ' 2>/dev/null <"$f") || continue
    [[ $c == "udhcpc -i wlan0"* ]] && { client=${f#/proc/}; client=${client%/cmdline}; }
done
[[ -n $client ]] || sbx_fail "no client pid"
ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$client/status")
(((16#$ign & 2) == 0)) || sbx_fail "the DHCP client ignores SIGINT (SigIgn $ign)"

# The loop goes on: an update request is taken and tears the station down.
nv set network_wifi_update=1 >/dev/null
sbx_wait_syslog 90 "b reset_update == 0" || sbx_fail "update request not taken: the loop hangs"
sbx_wait_for 10 not_running "udhcpc -i wlan0" || sbx_fail "DHCP client kept"
sbx_assert kill -0 "$pid"
echo PASS
