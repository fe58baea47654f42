#!/bin/bash
# Syslog of the programs under test is captured; daemon output is kept.
set -euo pipefail
. "$SANDBOX_LIB"

logger -t sbxtest "hello from logger"
logger -t sbxtest -p user.debug "debug line"
python3 -c 'import syslog
syslog.openlog("pyprog", 0, syslog.LOG_USER)
syslog.syslog(syslog.LOG_DEBUG, "netswitch libc syslog line")'

sbx_wait_syslog 5 "sbxtest: hello from logger" || sbx_fail "logger line missing"
sbx_wait_syslog 5 "debug line" || sbx_fail "LOG_DEBUG line missing"
sbx_wait_syslog 5 "netswitch libc syslog line" || sbx_fail "syslog(3) line missing"
sbx_assert_contains "$(sbx_syslog)" "user.debug pyprog" "facility and priority"

sbx_start_daemon talker sh -c 'echo out; echo err >&2; exec sleep 1000'
sbx_wait_for 3 grep -q err /run/sandbox/talker.out || sbx_fail "daemon output missing"
sbx_assert_eq $'out\nerr' "$(sbx_daemon_out talker)" "daemon output"
pid=$(sbx_daemon_pid talker)
kill -0 "$pid" || sbx_fail "daemon not running"
sbx_stop_daemon talker
if kill -0 "$pid" 2>/dev/null; then sbx_fail "daemon survived sbx_stop_daemon"; fi
# Left running on purpose: teardown must end it (host_cleanup.sh checks that).
sbx_start_daemon sleeper sleep 1000
echo "syslog: ok"
