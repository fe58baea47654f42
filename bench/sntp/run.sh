#!/usr/bin/env bash
# Runs the SNTP offset benchmark in the device sandbox against chronyd in the
# wired upstream namespace (as root):
#   bench/sntp/run.sh BUILD_DIR [samples]
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
build=$(readlink -f "${1:?usage: run.sh BUILD_DIR [samples]}")
bench=$build/bench/sntp/sntp_offset_bench
[[ -x $bench ]] || { echo "run.sh: $bench not built" >&2; exit 1; }
# The build tree may lie under /tmp, which the sandbox hides: hand it in.
exec "$here/../../tests/sandbox/devsandbox" --host-path "$build" -- bash -c '
    set -euo pipefail
    . "$SANDBOX_LIB"
    ip addr add 10.0.1.2/24 dev eth0
    printf "allow all\nlocal stratum 1\nbindaddress 10.0.1.1\ncmdport 0\npidfile %s\n" \
        "$SANDBOX_DIR/chronyd-own.pid" >"$SANDBOX_DIR/chrony.conf"
    sbx_start_daemon chronyd ip netns exec up-eth0 chronyd -d -x -u root -f "$SANDBOX_DIR/chrony.conf"
    sleep 1
    "$1" 10.0.1.1 "$2"
' run "$bench" "${2:-200}"
