#!/bin/bash
# Runs the emulated-device suite of a release build: stage install, kernel
# cache, then every scenario, JOBS VMs side by side (default 3: the VMs
# spend most of their time waiting on the programs' own cycles).
#   tests/device/run-suite.sh BUILD_DIR [JOBS] [ctest args...]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [JOBS] [ctest args...]}
jobs=${2:-3}
shift $(($# >= 2 ? 2 : 1))
start=$(date +%s)
status=0
ctest --test-dir "$build" -L device -j "$jobs" --output-on-failure "$@" || status=$?
echo "device suite: $(($(date +%s) - start)) s wall with $jobs VMs side by side"
# Figures printed by the scenarios and the harness.
grep -h -E 'devvm: .*(guest up|wall)|failover|failback' "$build"/device-runs/*/share/scenario.log \
    "$build"/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
exit "$status"
