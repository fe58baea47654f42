#!/bin/bash
# Start-up as on a device: the package installed by dpkg, the system started
# at boot by its start script. Every daemon runs, the relay started before
# all others and its socket there before linkmgr's first request; status
# says so; stop ends every one of them and appwatch brings none back; start
# again brings them all back.
# vm: devices=nic timeout=1200 arches=armhf,aarch64 start=system short=armhf,aarch64
set -uo pipefail
. "$DEV_LIB"

daemons=(cmdrelay linkmgr wlanmgr mediamon diskmon appwatch)
init=/etc/init.d/devmgmt

# pid_of NAME: the one process of that name (the programs run from /tmp/apps).
pid_of() { pgrep -x "$1" | head -n 1; }
all_up() {
    local d
    for d in "${daemons[@]}"; do [[ -n $(pid_of "$d") ]] || return 1; done
}
none_left() {
    local d
    for d in "${daemons[@]}"; do [[ -z $(pid_of "$d") ]] || return 1; done
}
# Start time in clock ticks since boot (field 22 of /proc/PID/stat).
started_at() { awk '{ print $22 }' "/proc/$1/stat"; }
procs() { pgrep -a -x "$(
    IFS='|'
    echo "${daemons[*]}"
)"; }

dev_assert test -x "$init"
dev_wait_for 60 all_up || dev_fail "not every daemon up after boot: $(procs)"
relay=$(pid_of cmdrelay)
relay_t=$(started_at "$relay")
for d in "${daemons[@]}"; do
    [[ $d == cmdrelay ]] && continue
    t=$(started_at "$(pid_of "$d")")
    ((t >= relay_t)) || dev_fail "$d started before the relay ($t < $relay_t ticks)"
done
dev_assert test -S /tmp/cmdrelay
# A single instance of each: appwatch found the ones the script started.
for d in "${daemons[@]}"; do
    dev_assert_eq 1 "$(pgrep -x -c "$d")" "instances of $d"
done
dev_wait_for 30 test -s /tmp/pidlog.txt || dev_fail "linkmgr wrote no pid log"
dev_assert_contains "$(head -n 1 /tmp/pidlog.txt)" "name:main" "pid log"
dev_wait_for 30 setting_is cur_net_policy -1 || dev_fail "cur_net_policy: $(nv get cur_net_policy)"
out=$("$init" status) || dev_fail "status says not running: $out"
dev_log "up: $(procs | tr '\n' ';')"

"$init" stop || dev_fail "stop failed"
dev_wait_for 20 none_left || dev_fail "daemons left after stop: $(procs)"
# appwatch's cycle is a few seconds: two of them without anything coming back.
dev_sleep 8
none_left || dev_fail "something came back after stop: $(procs)"
"$init" status >/dev/null && dev_fail "status says running after stop"

"$init" start || dev_fail "start failed"
dev_wait_for 60 all_up || dev_fail "not every daemon up after start: $(procs)"
"$init" stop || dev_fail "second stop failed"
dev_wait_for 20 none_left || dev_fail "daemons left after the second stop: $(procs)"
echo PASS
