#!/usr/bin/env bash
# Failover and failback of the product against NetworkManager and ConnMan in
# the same run (not a test; run it when asked, as root):
#   bench/uplink/compare_peers.sh BUILD_DIR [rounds] [cuts] [SVG] [before=BUILD_DIR]
# Each round gives every system a fresh device sandbox in turn (the order
# rotates), with the same uplinks and DHCP upstreams, and CUTS wired carrier
# cuts (compare_one.sh). NetworkManager and ConnMan are unpacked into
# /opt/devmgmt, never installed or started as services (bench/peers/peers.sh);
# they run only inside the sandboxes. Prints every run and the table, and
# writes the distributions to SVG (default docs/uplink-failover.svg). With
# before=BUILD_DIR, the product of that (older) build takes part as well.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(readlink -f "${1:?usage: compare_peers.sh BUILD_DIR [rounds] [cuts] [SVG]}")
rounds=${2:-4} cuts=${3:-5}
svg=${4:-$src/docs/uplink-failover.svg}
before=${5:+$(readlink -f "${5#before=}")}
probe=$build/bench/uplink/route_probe
[[ -x $probe ]] || { echo "compare_peers: $probe not built" >&2; exit 1; }
((EUID == 0)) || { echo "compare_peers: run as root" >&2; exit 1; }

. "$src/bench/peers/peers.sh"
peers_unpack
cmake --install "$build" --prefix "$build/stage" >/dev/null
[[ -z $before ]] || cmake --install "$before" --prefix "$before/stage" >/dev/null

raw=$(mktemp "${TMPDIR:-/var/tmp}/compare_peers.XXXXXX")
trap 'rm -f "$raw"' EXIT
systems=(product networkmanager connman)
[[ -z $before ]] || systems+=(product-before)
for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#systems[@]}; k++)); do
        sys=${systems[(r + k) % ${#systems[@]}]}
        echo "round $((r + 1)): $sys" >&2
        stage=$build/stage
        [[ $sys == product-before ]] && stage=$before/stage
        "$src/tests/sandbox/devsandbox" --prefix "$stage" --src "$src" --host-path "$build" -- \
            "$here/compare_one.sh" "${sys%-before}" "$cuts" "$probe" | sed -E "s/^(RESULT|FIRST) ${sys%-before} /\1 $sys /" |
            tee -a "$raw" | sed 's/^RESULT /  /' >&2 ||
            echo "  ($sys: the round failed; its results so far are kept)" >&2
    done
done
python3 "$here/compare_report.py" "$raw" "$svg" \
    "Linux $(uname -r), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end; $(peers_version)"
