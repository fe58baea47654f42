#!/bin/bash
# The README's demo starts and shows its sections (and any installed daemons stay up).
set -euo pipefail
. "$SANDBOX_LIB"

out=$(DEMO_INTERVAL=1 "$SANDBOX_SRC/tests/sandbox/device-demo" --once) ||
    sbx_fail "device-demo --once failed:"$'\n'"$out"
for s in "-- processes" "-- pid log /tmp/pidlog.txt" "-- nvram show" \
    "-- command relay requests (syslog)" "-- uplinks" "udhcpc -i eth0"; do
    sbx_assert_contains "$out" "$s" "demo output"
done
echo "demo: ok"
