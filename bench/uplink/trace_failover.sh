#!/usr/bin/env bash
# Where the product's failover and failback spend their time (not a test; run
# it when asked, as root): bench/uplink/trace_failover.sh BUILD_DIR [cuts] [STAGE_DIR]
# The programs of BUILD_DIR, or those installed in STAGE_DIR (e.g. an older
# build's); the probe always from BUILD_DIR. See trace_one.sh.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(readlink -f "${1:?usage: trace_failover.sh BUILD_DIR [cuts]}")
cuts=${2:-3}
stage=${3:+$(readlink -f "$3")}
probe=$build/bench/uplink/route_probe
[[ -x $probe ]] || { echo "trace_failover: $probe not built" >&2; exit 1; }
((EUID == 0)) || { echo "trace_failover: run as root" >&2; exit 1; }
if [[ -z $stage ]]; then
    stage=$build/stage
    cmake --install "$build" --prefix "$stage" >/dev/null
fi
exec "$src/tests/sandbox/devsandbox" --prefix "$stage" --src "$src" --host-path "$build" -- \
    "$here/trace_one.sh" "$cuts" "$probe"
