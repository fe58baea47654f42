#!/usr/bin/env bash
# With /tmp not writable, linkmgr says so once and still starts all four tasks.
set -euo pipefail
. "$SANDBOX_LIB"

/tmp/apps/nvram set cur_net_policy=1   # the running store exists before /tmp turns read-only
# Its own mount namespace: /tmp read-only, the settings store still writable.
sbx_start_daemon linkmgr unshare --mount --propagation private sh -c '
    mount --bind /tmp/nvram /tmp/nvram &&
    mount -o remount,bind,ro /tmp &&
    exec /tmp/apps/linkmgr'
four_tasks_running() {
    local pid
    pid=$(pgrep -x linkmgr) && [ "$(sbx_threads "$pid")" -eq 5 ]
}
sbx_wait_for 5 four_tasks_running
# The last task's first line: every start-up message is out by then.
sbx_wait_for 5 grep -q "DevInfoTask start!" "$SANDBOX_DIR/linkmgr.out" ||
    sbx_fail "no DevInfoTask start: $(sbx_daemon_out linkmgr)"
out=$(sbx_daemon_out linkmgr)
sbx_assert_eq 1 "$(grep -c '^error open /tmp/pidlog.txt$' <<<"$out")" "error lines"
sbx_assert_contains "$out" "DevInfoTask start!" "output"
[ ! -e /tmp/pidlog.txt ] || sbx_fail "pid log written on a read-only /tmp"
sbx_assert_eq "-1" "$(/tmp/apps/nvram get cur_net_policy)" "cur_net_policy"
echo PASS
