#!/usr/bin/env bash
# Reachability failover (the far side of the active upstream dies, its link
# stays) of the product against NetworkManager's and ConnMan's connectivity
# checks (not a test; run it when asked, as root):
#   bench/uplink/reach_compare.sh BUILD_DIR [rounds=3] [cuts=5]
# Each round gives every system a fresh device sandbox in turn (the order
# rotates) and CUTS outages (reach_one.sh). The peers are unpacked into
# /opt/devmgmt, never installed or started as services (bench/peers/peers.sh).
# Prints every result, then min / median / max per system and measure.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(readlink -f "${1:?usage: reach_compare.sh BUILD_DIR [rounds] [cuts]}")
rounds=${2:-3} cuts=${3:-5}
((EUID == 0)) || { echo "reach_compare: run as root" >&2; exit 1; }

. "$src/bench/peers/peers.sh"
peers_unpack
cmake --install "$build" --prefix "$build/stage" >/dev/null

raw=$(mktemp "${TMPDIR:-/var/tmp}/reach_compare.XXXXXX")
trap 'rm -f "$raw"' EXIT
systems=(product networkmanager connman)
for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#systems[@]}; k++)); do
        sys=${systems[(r + k) % ${#systems[@]}]}
        echo "round $((r + 1)): $sys" >&2
        "$src/tests/sandbox/devsandbox" --prefix "$build/stage" --src "$src" --host-path "$build" -- \
            "$here/reach_one.sh" "$sys" "$cuts" | grep -E '^(RESULT|TRAFFIC) ' | tee -a "$raw" >&2 ||
            echo "  ($sys: the round failed; its results so far are kept)" >&2
    done
done
python3 - "$raw" <<'EOS'
import statistics, sys
res, traffic = {}, {}
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "RESULT":
        res.setdefault((f[1], f[2]), []).append(None if f[3] == "none" else int(f[3]))
    elif f[0] == "TRAFFIC":
        traffic.setdefault(f[1], []).append(int(f[2]))
systems = ["product", "networkmanager", "connman"]
print("| measure (min / median / max, ms) | " + " | ".join(systems) + " |")
print("|---|" + "---|" * len(systems))
for kind in ("failover", "failback"):
    cells = []
    for s in systems:
        v = res.get((s, kind), [])
        got = sorted(x for x in v if x is not None)
        miss = len(v) - len(got)
        cell = "%d / %d / %d" % (got[0], statistics.median(got), got[-1]) if got else "-"
        if miss:
            cell += " (%d of %d never)" % (miss, len(v))
        cells.append(cell)
    print("| %s | %s |" % (kind, " | ".join(cells)))
print("| check traffic, bytes a minute (median) | " + " | ".join(
    "%d" % statistics.median(traffic[s]) if s in traffic else "-" for s in systems) + " |")
EOS
