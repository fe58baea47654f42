#!/usr/bin/env bash
# A local user (uid 65534) makes /tmp/eth0 before the first lease and plants
# resolv.conf there as a link to a root-only file. linkmgr still chooses the
# wired uplink but never asks the relay (root) to copy that file into
# /etc/resolv.conf, where it would become world-readable.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

printf 'root-only secret\n' >/etc/secret
chmod 600 /etc/secret
as_nobody mkdir /tmp/eth0
as_nobody ln -s /etc/secret /tmp/eth0/resolv.conf

nv set print_log_en=1
nv set wired_connect_type=1
ip addr add 10.0.1.2/24 dev eth0  # carrier and an address; no DHCP client needed
uplink_start

expect_within 25 "wired chosen" policy_is 0
# The activation asked for its resolver copy before it set the policy.
if [[ -e /etc/resolv.conf ]]; then
    sbx_assert_not_contains "$(cat /etc/resolv.conf)" "secret" /etc/resolv.conf
fi
sbx_wait_syslog 10 "netswitch /tmp/eth0/resolv.conf not copied: its directory is not root's alone" ||
    sbx_fail "no refusal logged"
# Another pass (the re-confirmation tries the missing resolver again).
sbx_wait_for 12 sh -c "[ \$(grep -c 'netswitch /tmp/eth0/resolv.conf not copied' $SANDBOX_DIR/syslog) -ge 2 ]" ||
    sbx_fail "the re-confirmation did not refuse again"
sbx_assert_not_contains "$(sbx_syslog)" 'cmdrelay: "cp /tmp/eth0/resolv.conf' "relay log"
[[ ! -e /etc/resolv.conf ]] || sbx_assert_not_contains "$(cat /etc/resolv.conf)" "secret" /etc/resolv.conf
sbx_assert_eq "root-only secret" "$(cat /etc/secret)" /etc/secret
echo PASS
