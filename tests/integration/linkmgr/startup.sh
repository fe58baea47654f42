#!/usr/bin/env bash
# linkmgr start-up: banner, pid log records, the four tasks, "cur_net_policy".
set -euo pipefail
. "$SANDBOX_LIB"

# A log left from an earlier run must go.
printf 'pid:1\tname:stale\n' >/tmp/pidlog.txt
/tmp/apps/nvram set cur_net_policy=1

sbx_start_daemon linkmgr /tmp/apps/linkmgr
pid=$(sbx_daemon_pid linkmgr)
sbx_wait_for 5 grep -q 'name:DevInfoTask' /tmp/pidlog.txt
sbx_wait_for 5 grep -q 'name:SyncTimeTask' /tmp/pidlog.txt
sbx_wait_for 5 grep -q 'name:netSwitchTask' /tmp/pidlog.txt

# Set before the uplink loop's first pass (which waits 5 s).
sbx_assert_eq "-1" "$(/tmp/apps/nvram get cur_net_policy)" "cur_net_policy right after start"

log=$(cat /tmp/pidlog.txt)
sbx_assert_eq "$(printf 'pid:%s\tname:main' "$pid")" "$(head -n 1 /tmp/pidlog.txt)" "first record"
sbx_assert_not_contains "$log" "stale" "old pid log"
sbx_assert_not_contains "$log" "getWired2TestTask" "pid log"
sbx_assert_eq 4 "$(wc -l </tmp/pidlog.txt)" "records"

# Task records carry their own thread ids, each a thread of linkmgr.
while IFS=$'\t' read -r idf namef; do
    tid=${idf#pid:}
    name=${namef#name:}
    [ "$name" = main ] && continue
    [ "$tid" != "$pid" ] || sbx_fail "$name recorded the process id"
    [ -d "/proc/$pid/task/$tid" ] || sbx_fail "$name: $tid is not a thread of linkmgr"
done </tmp/pidlog.txt

# Main thread plus four tasks.
sbx_assert_eq 5 "$(sbx_threads "$pid")" "threads"
out=$(sbx_daemon_out linkmgr)
sbx_assert_eq "hello m2871!" "$(head -n 1 <<<"$out")" "banner"
echo PASS
