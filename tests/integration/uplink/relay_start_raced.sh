#!/usr/bin/env bash
# A local user (uid 65534) races for /tmp/cmdrelay while the relay starts: a
# link or a directory is put back at the path whenever it is free, and taken
# away again. Every start still takes the path (root's socket, answering),
# and leaves no directory of its own behind.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/relay_lib.sh"

racer=$(sbx_readable_copy "$SANDBOX_SRC/tests/integration/uplink/path_racer.py")
# Bounded: 20 million rounds or 10 minutes, whichever ends first.
sbx_start_daemon racer setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    python3 "$racer" /tmp/cmdrelay 20000000 600
held_by_racer() { [[ $(stat -c %u /tmp/cmdrelay 2>/dev/null) == 65534 ]]; }

for start in 1 2 3 4 5 6 7 8 9 10; do
    # The previous relay's socket is root's: only root takes it away.
    rm -f /tmp/cmdrelay
    sbx_wait_for 5 held_by_racer || sbx_fail "start $start: the racer never held the path"
    sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
    sbx_wait_for 5 relay_up || sbx_fail "start $start: relay did not take the path: $(sbx_daemon_out cmdrelay)"
    sbx_assert_eq 3 "$(relay_ask 'exit 3')" "start $start: answer"
    sbx_assert_eq "0 600" "$(stat -c '%u %a' /tmp/cmdrelay)" "start $start: socket"
    sbx_assert_eq "" "$(compgen -G '/tmp/cmdrelay.new.*' || true)" "start $start: private directory left"
    sbx_stop_daemon cmdrelay
done
kill -0 "$(sbx_daemon_pid racer)" || sbx_fail "the racer ended early: $(sbx_daemon_out racer)"
sbx_assert_eq "" "$(sbx_daemon_out cmdrelay)" "relay's complaints"
echo PASS
