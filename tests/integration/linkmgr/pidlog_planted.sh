#!/usr/bin/env bash
# A local user (uid 65534) leaves a dangling link at /tmp/pidlog.txt. linkmgr
# removes the link without following it and writes its own log; the link's
# target is never created.
set -euo pipefail
. "$SANDBOX_LIB"

setpriv --reuid=65534 --regid=65534 --clear-groups -- ln -s /etc/nologin /tmp/pidlog.txt
/tmp/apps/nvram set low_power_mode=1
/tmp/apps/nvram set sync_mode=1

sbx_start_daemon linkmgr /tmp/apps/linkmgr
pid=$(sbx_daemon_pid linkmgr)
sbx_wait_for 5 grep -q 'name:DevInfoTask' /tmp/pidlog.txt || sbx_fail "no pid log records"
[[ ! -L /tmp/pidlog.txt && -f /tmp/pidlog.txt ]] || sbx_fail "the pid log is not a file of its own"
sbx_assert_eq "0 644" "$(stat -c '%u %a' /tmp/pidlog.txt)" "pid log owner and mode"
sbx_assert_eq "$(printf 'pid:%s\tname:main' "$pid")" "$(head -n 1 /tmp/pidlog.txt)" "first record"
[[ ! -e /etc/nologin ]] || sbx_fail "/etc/nologin was created through the link"
echo PASS
