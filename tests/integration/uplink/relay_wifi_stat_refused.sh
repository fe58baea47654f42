#!/usr/bin/env bash
# A local user (uid 65534) owns /tmp/run and serves a forged supplicant
# socket there that answers "COMPLETED". Under any umask the relay asks
# neither that socket nor wpa_cli (which would talk to the same socket):
# GET_WIFI_STAT is answered "not connected", and the reason is logged once
# per relay, not per query.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/relay_lib.sh"

# A fallback to wpa_cli would answer "connected".
sbx_fake_script wpa_cli 'printf "wpa_state=COMPLETED\n"'
rmdir /tmp/run
as_nobody mkdir -p /tmp/run/wpa_supplicant
as_nobody touch /tmp/forged.log
forger=$(sbx_readable_copy "$SANDBOX_SRC/tests/integration/uplink/forged_supplicant.py")
sbx_start_daemon forger setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    python3 "$forger" /tmp/run/wpa_supplicant/wlan0 /tmp/forged.log
sbx_wait_for 5 test -S /tmp/run/wpa_supplicant/wlan0 || sbx_fail "forger did not bind"

refusals() { grep -c 'GET_WIFI_STAT: /tmp/run/wpa_supplicant/wlan0 not trusted' "$SANDBOX_DIR/syslog" || true; }
for mask in 000 022; do
    sbx_start_daemon cmdrelay sh -c "umask $mask; exec /tmp/apps/cmdrelay"
    sbx_wait_for 5 relay_up || sbx_fail "umask $mask: relay not up: $(sbx_daemon_out cmdrelay)"
    for query in 1 2 3; do
        sbx_assert_eq 0 "$(relay_ask GET_WIFI_STAT)" "umask $mask, query $query"
    done
    sbx_stop_daemon cmdrelay
    rm -f /tmp/cmdrelay
done
sbx_assert_eq "" "$(sbx_fake_calls wpa_cli)" "wpa_cli calls"
sbx_assert_eq "" "$(cat /tmp/forged.log)" "requests the forged supplicant got"
sbx_assert_eq 2 "$(refusals)" "refusals logged (one per relay)"
sbx_assert_contains "$(sbx_syslog)" "parent is a link, another user's or writable by others" syslog
echo PASS
