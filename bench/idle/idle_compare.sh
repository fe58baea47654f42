#!/usr/bin/env bash
# Idle CPU, wake-ups, process starts and memory of the product's daemons
# beside NetworkManager's and ConnMan's, each on its own simulated device
# that is online with both uplinks (not a test; run it when asked, as root):
#   bench/idle/idle_compare.sh BUILD_DIR [warmup_s] [window_s] [LABEL=BUILD_DIR]...
# Each LABEL=BUILD_DIR runs the product once more from that build, e.g.
# static=build-static (a build with -DDEVICE_STATIC_RUNTIME=ON: the footprint
# of the static-libstdc++ device build beside the default) or before=DIR (an
# older build). See idle_one.sh for what is measured.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(readlink -f "${1:?usage: idle_compare.sh BUILD_DIR [warmup_s] [window_s] [LABEL=BUILD_DIR]...}")
warmup=${2:-150} window=${3:-120}
shift $(($# < 3 ? $# : 3))
preload=$build/tests/integration/timesync/settime_preload.so
[[ -f $preload ]] || { echo "idle_compare: $preload not built (cmake --build $build --target settime_preload)" >&2; exit 1; }
((EUID == 0)) || { echo "idle_compare: run as root" >&2; exit 1; }

. "$src/bench/peers/peers.sh"
peers_unpack
raw=$(mktemp "${TMPDIR:-/var/tmp}/idle_compare.XXXXXX")
trap 'rm -f "$raw"' EXIT
run() {  # label stage system
    echo "$1: warm-up ${warmup} s, then ${window} s" >&2
    "$src/tests/sandbox/devsandbox" --prefix "$2" --src "$src" --host-path "$build" -- \
        "$here/idle_one.sh" "$3" "$warmup" "$window" "$preload" | sed "s/^IDLE $3 /IDLE $1 /" |
        tee -a "$raw" >&2 || echo "  ($1: the run failed)" >&2
}
cmake --install "$build" --prefix "$build/stage" >/dev/null
run product "$build/stage" product
run networkmanager "$build/stage" networkmanager
run connman "$build/stage" connman
for extra in "$@"; do
    dir=$(readlink -f "${extra#*=}")
    cmake --install "$dir" --prefix "$dir/stage" >/dev/null
    run "product-${extra%%=*}" "$dir/stage" product
done
python3 "$here/idle_report.py" "$raw" "$window" "$(peers_version)"
