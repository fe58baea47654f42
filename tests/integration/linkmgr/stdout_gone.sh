#!/usr/bin/env bash
# Whoever reads linkmgr's standard output goes away ("linkmgr | head -c1"):
# the messages that follow fail and are dropped, the daemon and its
# device-info service stay.
set -euo pipefail
. "$SANDBOX_LIB"

client() { python3 "$SANDBOX_SRC/tests/integration/devinfo/devinfo_client.py" "$@"; }
port_bound() { ss -Hlun 'sport = :2700' | grep -q .; }

/tmp/apps/nvram set low_power_mode=1
/tmp/apps/nvram set sync_mode=1

sh -c '/tmp/apps/linkmgr | head -c 1 >/dev/null' &
sbx_wait_for 5 pgrep -x linkmgr >/dev/null || sbx_fail "linkmgr did not start"
pid=$(pgrep -x linkmgr)
sbx_wait_for 5 port_bound || sbx_fail "nothing listens on UDP 2700"
# head has read its byte and gone: the pipe has no reader from here on.
sbx_wait_for 5 sh -c '! pgrep -x head >/dev/null' || sbx_fail "head still reads"

# Each query prints several lines to the dead pipe before it answers.
for i in 1 2 3; do
    out=$(client 127.0.0.1 query) || true
    sbx_assert_contains "$out" "len=162 type=44" "query $i"
done
kill -0 "$pid" 2>/dev/null || sbx_fail "linkmgr ended"
sbx_assert_eq 5 "$(ls /proc/"$pid"/task | wc -l)" "threads"
echo PASS
