#!/usr/bin/env bash
# A local user (uid 65534) binds /tmp/cmdrelay: while the relay is down
# linkmgr takes the squatter for no relay (it sends it nothing and believes
# none of its forged "2"s, so Wi-Fi is never activated), and the relay, once
# started, replaces the squatter's socket and serves linkmgr.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
log=/tmp/squatter.log  # the squatter's own file
owner() { stat -c %u /tmp/cmdrelay; }

nv set print_log_en=1
nv set wan_enable=0  # wired never usable: the Wi-Fi answer decides
as_nobody touch "$log"
# Run from a copy the user can read (the checkout may lie in root's home).
squatter=$(sbx_readable_copy "$SANDBOX_SRC/tests/integration/uplink/squatter.py")
sbx_start_daemon squatter setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    python3 "$squatter" /tmp/cmdrelay "$log"
sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "squatter did not bind"
sbx_assert_eq 65534 "$(owner)" "socket owner"

sbx_start_daemon linkmgr /tmp/apps/linkmgr
# Several passes (5 s each, 15 after one without uplink): each asks for the Wi-Fi state.
sbx_wait_syslog 30 "is held by uid 65534, not root; not used" ||
    sbx_fail "linkmgr did not refuse the squatter"
sbx_wait_for 30 sh -c "[ \$(grep -c 'netswitch checkPriority choice wifi' $SANDBOX_DIR/syslog) -ge 2 ]" ||
    sbx_fail "no second pass"
sbx_assert_eq "-1" "$(policy)" "cur_net_policy with only a squatter"
sbx_assert_not_contains "$(sbx_syslog)" "wifi_stat=2" syslog
sbx_assert_eq "" "$(grep -v "^b''$" "$log" || true)" "what the squatter received"

# The relay replaces the squatter's socket and serves from then on.
sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
sbx_wait_for 5 sh -c '[ "$(stat -c %u /tmp/cmdrelay)" = 0 ]' ||
    sbx_fail "relay did not take the path: $(sbx_daemon_out cmdrelay)"
kill -0 "$(sbx_daemon_pid cmdrelay)" || sbx_fail "relay ended: $(sbx_daemon_out cmdrelay)"
sbx_assert_contains "$(sbx_syslog)" "cmdrelay: replaced what uid 65534 left at /tmp/cmdrelay" syslog
wifi_connected
uplink_dhcp wlan0
expect_within 30 "Wi-Fi chosen through the real relay" policy_is 1
sbx_assert_eq "" "$(grep -v "^b''$" "$log" || true)" "what the squatter received"
echo PASS
