#!/bin/bash
# Footprint of the started system on the device: each daemon's RSS and PSS
# after its first minute, and the CPU time all of them use in an idle minute
# (no uplink, no radio: the programs' own cycles only). Figures, not checks.
# Run by hand: devvm.py [--arch A] run bench_footprint ...
# vm: devices=nic timeout=600 arches=x86_64,armhf,aarch64 start=system
set -uo pipefail
. "$DEV_LIB"

daemons=(cmdrelay linkmgr wlanmgr mediamon diskmon appwatch)
pid_of() { pgrep -x "$1" | head -n 1; }
all_up() {
    local d
    for d in "${daemons[@]}"; do [[ -n $(pid_of "$d") ]] || return 1; done
}
if [[ $DEV_START != system ]]; then
    # x86 has no package: the same programs, started in the same order.
    dev_start_daemon cmdrelay /tmp/apps/cmdrelay
    dev_wait_for 10 test -S /tmp/cmdrelay || dev_fail "no relay socket"
    for d in "${daemons[@]:1}"; do dev_start_daemon "$d" "/tmp/apps/$d"; done
fi
dev_wait_for 60 all_up || dev_fail "not every daemon up"

# RSS and PSS of each daemon after its first minute, for the figures.
dev_sleep 60
for d in "${daemons[@]}"; do
    p=$(pid_of "$d")
    awk -v n="$d" '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } END { printf "memory %s: rss %d kB, pss %d kB\n", n, r, s }' \
        "/proc/$p/smaps_rollup"
done
# Idle CPU: the daemons' user+system ticks over one minute with nothing to do.
ticks() {
    local d sum=0 p
    for d in "${daemons[@]}"; do
        p=$(pid_of "$d")
        sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$p/stat")))
    done
    echo "$sum"
}
c0=$(ticks)
u0=$EPOCHREALTIME
dev_sleep 60
c1=$(ticks)
u1=$EPOCHREALTIME
echo "idle cpu: $(((c1 - c0) * 1000 / $(getconf CLK_TCK))) ms in $(dev_elapsed "$u0" "$u1") s, all daemons"

echo PASS
