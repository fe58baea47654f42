#!/usr/bin/env bash
# The short soak: 300 link changes (cables, Wi-Fi joins and losses, the 3G
# link), priority rotations, settings writes and device-info queries, a sample
# every 3 changes. Fails on a change whose route did not settle, a daemon that
# died, or descriptors, threads, relay children or DHCP clients that grew.
# RSS: 1 % or 128 kB, whichever is more (a few hundred changes move a daemon's
# RSS by whole pages as rarely taken paths first run; a leak of 1 kB a change
# still shows). Not judged in a sanitizer build, whose RSS is mostly the
# quarantine of freed memory and shadow memory.
set -euo pipefail
# shellcheck disable=SC1090
. "$SANDBOX_LIB"
out=/tmp/soak
"$SANDBOX_SRC/bench/soak/soak_device.sh" 300 "$out" 3 1 ||
    sbx_fail "soak: $(cat "$out/failures.txt" 2>/dev/null)"
rss=(--rss-floor-kb 128)
if grep -qa __asan_init /tmp/apps/linkmgr; then rss=(--no-rss); fi
python3 "$SANDBOX_SRC/bench/soak/soak_check.py" "$out" "${rss[@]}" ||
    sbx_fail "soak: the daemons did not stay flat"
echo PASS
