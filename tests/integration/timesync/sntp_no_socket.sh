#!/usr/bin/env bash
# An SNTP attempt that gets no socket (descriptors short for a moment) fails
# alone: linkmgr lives on, chooses the wired uplink and tries again on the
# next pass. The failure comes from an LD_PRELOAD interposer of socket() that
# refuses the time sync thread's UDP sockets only.
#
# usage: sntp_no_socket.sh PRELOAD_LIBRARY
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

preload=${1:?usage: sntp_no_socket.sh PRELOAD_LIBRARY}
[[ -f $preload ]] || sbx_fail "interposer $preload not built"
attempts() { grep -c "establish socket was failed" "$SANDBOX_DIR/syslog" || true; }

nv set wired_connect_type=1
uplink_dhcp eth0
sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "no relay socket"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
LD_PRELOAD=$preload sbx_start_daemon linkmgr /tmp/apps/linkmgr
pid=$(sbx_daemon_pid linkmgr)

# The first attempt 2 s after start, then one every pass (2 s).
sbx_wait_for 15 sh -c "[ \$(grep -c 'establish socket was failed' $SANDBOX_DIR/syslog) -ge 2 ]" ||
    sbx_fail "no second attempt after a failed socket: $(attempts) attempts"
kill -0 "$pid" 2>/dev/null || sbx_fail "linkmgr ended: $(sbx_daemon_out linkmgr | tail -n 5)"
# The uplink loop (first pass after 5 s) still chooses wired.
expect_within 30 "wired chosen while the time sync fails" policy_is 0
expect_within 5 "default route via eth0" default_dev_is eth0
kill -0 "$pid" 2>/dev/null || sbx_fail "linkmgr ended"
sbx_assert_not_contains "$(sbx_syslog)" "establish socket successful!" syslog
echo "attempts without a socket: $(attempts)"
echo PASS
