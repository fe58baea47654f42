#!/bin/bash
# The run command's view: the demo starts, shows the device's state first and
# its histories after, fits an 80x40 terminal, and its daemons stay up.
set -euo pipefail
. "$SANDBOX_LIB"

out=$(DEMO_INTERVAL=1 "$SANDBOX_SRC/tests/sandbox/device-demo" --once) ||
    sbx_fail "device-demo --once failed:"$'\n'"$out"
for s in "-- uplinks" "cur_net_policy" "default route:" "  eth0   carrier up" "reach off" \
    "-- Wi-Fi manager: mode station" "wifidev=" "-- daemons (pids are the sandbox's own" \
    "linkmgr   alive pid" "platform: udhcpc eth0" "-- uplink changes" \
    "-- settings changed" "-- relay requests" "-- device tool calls" "-- daemon output" \
    "uplink-ctl CMD"; do
    sbx_assert_contains "$out" "$s" "demo output"
done
rows=$(wc -l <<<"$out")
((rows <= 40)) || sbx_fail "$rows rows:"$'\n'"$out"
wide=$(awk 'length > 80' <<<"$out")
[[ -z $wide ]] || sbx_fail "lines over 80 columns:"$'\n'"$wide"
echo "demo: ok ($rows rows)"
