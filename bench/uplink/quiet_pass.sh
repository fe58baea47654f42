#!/usr/bin/env bash
# Cost of a quiet pass of the installed linkmgr (wired active and confirmed,
# nothing to repair), in the device sandbox, as root:
#   bench/uplink/quiet_pass.sh STAGE_DIR [passes] [QUIET_PASS_BENCH]
# CPU: run time of the netSwitchTask thread from /proc/PID/task/TID/schedstat
# (ns) over the passes; system calls: strace -c on that thread over as many
# passes (a separate window, since tracing slows it); memory: linkmgr's
# VmRSS, VmHWM and PSS at the end. With QUIET_PASS_BENCH (the built
# bench/uplink/quiet_pass_bench), linkmgr is stopped afterwards and the pass
# is timed in a loop without its pause on the same device state.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
stage=$(readlink -f "${1:?usage: quiet_pass.sh STAGE_DIR [passes] [QUIET_PASS_BENCH]}")
bench= visible=()
if [[ -n ${3:-} ]]; then
    bench=$(readlink -f "$3")
    # A build tree under /tmp is hidden inside the sandbox: hand it in.
    visible=(--host-path "$(dirname "$bench")")
fi
exec "$here/../../tests/sandbox/devsandbox" --prefix "$stage" --src "$here/../.." "${visible[@]}" -- bash -c '
    set -euo pipefail
    . "$SANDBOX_LIB"
    . "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
    passes=$1
    nv set wired_connect_type=1
    uplink_dhcp eth0
    uplink_dhcp wlan0
    wifi_connected
    uplink_start
    pid=$(sbx_daemon_pid linkmgr)
    expect_within 30 "wired chosen" policy_is 0
    expect_within 12 "LAN sharing over eth0" nat_points_at eth0
    tid=$(awk -F"[:\t]" "/name:netSwitchTask/ {print \$2}" /tmp/pidlog.txt)
    [[ -n $tid ]] || sbx_fail "no netSwitchTask in the pid log"
    # Align with the pass cycle: right after a pass the thread sleeps 5 s.
    sleep 1
    read -r run0 _ <"/proc/$pid/task/$tid/schedstat"
    sleep $((5 * passes))
    read -r run1 _ <"/proc/$pid/task/$tid/schedstat"
    echo "netSwitchTask: CPU per quiet pass $(( (run1 - run0) / passes / 1000 )) us over $passes passes"
    if command -v strace >/dev/null; then
        timeout -s INT $((5 * passes)) strace -c -p "$tid" -o "$SANDBOX_DIR/strace.txt" 2>/dev/null || true
        calls=$(awk "/^[-]+/ {n++} n == 2 && /total/ {print \$4}" "$SANDBOX_DIR/strace.txt")
        [[ -n $calls ]] || calls=$(awk "/total/ {print \$(NF-1)}" "$SANDBOX_DIR/strace.txt")
        echo "netSwitchTask: system calls per quiet pass: $((calls / passes)) (strace -c over $passes passes:)"
        sed -n "1,40p" "$SANDBOX_DIR/strace.txt"
    fi
    rss=$(awk "/^VmRSS/ {print \$2}" "/proc/$pid/status")
    hwm=$(awk "/^VmHWM/ {print \$2}" "/proc/$pid/status")
    echo "linkmgr: VmRSS ${rss} kB, VmHWM ${hwm} kB"
    grep -E "^(RssAnon|RssFile|RssShmem)" "/proc/$pid/status" | tr -s " \t" " " | paste -sd, -
    echo "linkmgr: PSS $(awk "/^Pss:/ {print \$2}" "/proc/$pid/smaps_rollup") kB (libraries shared with other processes counted pro rata)"
    if [[ -n $2 ]]; then
        sbx_stop_daemon linkmgr
        "$2" 2000 10
    fi
' quiet "${2:-12}" "$bench"
