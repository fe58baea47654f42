#!/bin/bash
# Runs the emulated-device suite of a release build: stage install, kernel
# cache, then every scenario, JOBS VMs side by side (default 4: a VM keeps
# about a third of a core busy while the programs wait out their own cycles).
#   [DEVICE_LABEL=device-armhf] tests/device/run-suite.sh BUILD_DIR [JOBS] [ctest args...]
# Prints the suite's wall time, the CPU time of the whole run (qemu and the
# harness), the load before and after, and the figures the scenarios print.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [JOBS] [ctest args...]}
jobs=${2:-4}
shift $(($# >= 2 ? 2 : 1))
read -r load0 _ </proc/loadavg
start=$(date +%s)
cpu0=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
status=0
# The x86 machine's label; DEVICE_LABEL=device-armhf (or -short, device-aarch64)
# runs an ARM machine's suite instead.
label=${DEVICE_LABEL:-^device\$}
ctest --test-dir "$build" -L "$label" -j "$jobs" --output-on-failure "$@" || status=$?
cpu1=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
read -r load1 _ </proc/loadavg
tck=$(getconf CLK_TCK)
echo "device suite: $(($(date +%s) - start)) s wall with $jobs VMs side by side," \
    "$(((cpu1 - cpu0) / tck)) s CPU in all; load average $load0 before, $load1 after"
# Figures printed by the scenarios and the harness.
grep -h -E 'devvm: .*(guest up|wall)|devvm: powercut: |failover|failback|joined .* in [0-9]+ s|^memory |^idle cpu' \
    "$build"/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
exit "$status"
