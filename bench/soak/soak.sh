#!/usr/bin/env bash
# bench/soak/soak.sh STAGE_DIR [--changes N] [--out DIR] [--every K] [--seed S] [--minutes M] [--svg FILE]
# Months of link changes in an hour, as root: one device sandbox with every
# daemon (bench/soak/soak_device.sh), N link changes (default 10000) with
# settings writes, priority rotations and device-info queries, the daemons
# sampled every K changes (default N / 100). Then the pass/fail analysis
# (soak_check.py) and, with --svg, the plot of RSS and descriptors.
# --minutes M ends the run after M minutes even if fewer changes were made.
# Results in DIR (default build-soak/run-DATE): samples.csv, changes.csv,
# failures.txt, summary.txt, check.txt and the sandbox's logs.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
usage() { sed -n '2s/^# /usage: /p' "$0" >&2; exit 2; }
(($# >= 1)) || usage
stage=$(readlink -f "$1")
shift
changes=10000 out='' every=0 seed=1 minutes=0 svg=''
while (($#)); do
    (($# >= 2)) || usage
    case $1 in
        --changes) changes=$2 ;;
        --out) out=$2 ;;
        --every) every=$2 ;;
        --seed) seed=$2 ;;
        --minutes) minutes=$2 ;;
        --svg) svg=$2 ;;
        *) usage ;;
    esac
    shift 2
done
[[ -x $stage/bin/linkmgr ]] || { echo "soak.sh: no $stage/bin/linkmgr (cmake --install build --prefix build/stage)" >&2; exit 2; }
out=${out:-$here/../../build-soak/run-$(date -u +%Y%m%dT%H%M%S)}
mkdir -p "$out"
out=$(readlink -f "$out")
echo "soak: $changes changes, results in $out; load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date -u +%FT%TZ)
rc=0
"$here/../../tests/sandbox/devsandbox" --prefix "$stage" --src "$here/../.." --keep "$out" -- \
    "$here/soak_device.sh" "$changes" /run/sandbox/host/keep "$every" "$seed" "$((minutes * 60))" || rc=$?
echo "soak: from $start to $(date -u +%FT%TZ); load $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -f $out/samples.csv ]]; then
    python3 "$here/soak_check.py" "$out" | tee "$out/check.txt" || rc=1
    [[ -z $svg ]] || python3 "$here/soak_plot.py" "$out" "$svg"
fi
exit "$rc"
