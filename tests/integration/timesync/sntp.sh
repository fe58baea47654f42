#!/usr/bin/env bash
# Time sync of the real linkmgr against chronyd in the wired upstream: the
# first attempt sets the clock from the server's reply and then tries the
# hardware clock (none in the sandbox). The clock set is observed through an
# LD_PRELOAD interposer of settimeofday that only records the call; the
# sandbox has no CAP_SYS_TIME anyway.
#
# usage: sntp.sh PRELOAD_LIBRARY
set -euo pipefail
. "$SANDBOX_LIB"

HERE=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
preload=${1:?usage: sntp.sh PRELOAD_LIBRARY}
[[ -f $preload ]] || sbx_fail "interposer $preload not built"
settime_log=$SANDBOX_DIR/settime.log

/tmp/apps/nvram set low_power_mode=1  # the uplink loop stays out of the way
/tmp/apps/nvram set ntp_server=10.0.1.1
ip addr add 10.0.1.2/24 dev eth0

# A stratum-1 server that serves its own clock and never adjusts it (-x).
conf=$SANDBOX_DIR/chrony.conf
cat >"$conf" <<CONF
allow all
local stratum 1
bindaddress 10.0.1.1
cmdport 0
pidfile $SANDBOX_DIR/chronyd-own.pid
CONF
[[ -x $SBX_CHRONYD ]] || sbx_fail "no $SBX_CHRONYD: run scripts/deps.sh"
sbx_start_daemon chronyd ip netns exec up-eth0 "$SBX_CHRONYD" -d -x -u root -f "$conf"
probe() { [[ $(python3 "$HERE/sntp_probe.py" 10.0.1.1) == "li=0 vn=3 mode=4 stratum=1" ]]; }
sbx_wait_for 10 probe ||
    sbx_fail "chronyd does not serve: $(python3 "$HERE/sntp_probe.py" 10.0.1.1; sbx_daemon_out chronyd)"

# An ASan build must accept a library ahead of its runtime.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
SETTIME_LOG=$settime_log LD_PRELOAD=$preload sbx_start_daemon linkmgr /tmp/apps/linkmgr
# 2 s before the first pass, 6 s before the first request.
sbx_wait_syslog 20 "set time successful!" || sbx_fail "the clock was not set"
sbx_wait_syslog 5 "open rtc device:/dev/rtc0 failed" || sbx_fail "no hardware clock write"

log=$(sbx_syslog)
for line in "establish socket successful!" "bind successful!" "ntp_server:10.0.1.1!" \
    "Connecting to NTP_SERVER: 10.0.1.1 ip: 10.0.1.1  port: 123..." "connect successful!" \
    "send packet to ntp server, ret: 48" "delay:"; do
    sbx_assert_contains "$log" "$line" syslog
done
sbx_assert_not_contains "$log" "ntp reply refused" syslog
sbx_assert_not_contains "$log" "settime error!" syslog

# One call; the time asked for is the server's time of its reply, so it lies
# just behind the moment of the call (no delay correction), well within 1 s.
sbx_assert_eq 1 "$(wc -l <"$settime_log")" "settimeofday calls"
read -r asked_s asked_us now_s now_us <"$settime_log"
offset_us=$(((asked_s - now_s) * 1000000 + asked_us - now_us))
echo "offset of the set time from the real time: ${offset_us} us"
((offset_us > -1000000 && offset_us < 1000000)) || sbx_fail "offset ${offset_us} us"

# Synchronised: no further attempt in the next passes.
sleep 3
sbx_assert_eq 1 "$(grep -c "establish socket successful!" "$SANDBOX_DIR/syslog")" "attempts"

# Synchronised, the task sleeps on the settings store: a request written by
# another program still wakes it and is taken.
/tmp/apps/nvram set TIME_UPDATE=1
attempts() { (($(grep -c "establish socket successful!" "$SANDBOX_DIR/syslog") >= 2)); }
sbx_wait_for 30 attempts || sbx_fail "TIME_UPDATE not taken while synchronised"
reset() { [[ $(/tmp/apps/nvram get TIME_UPDATE) == 0 ]]; }
sbx_wait_for 10 reset || sbx_fail "TIME_UPDATE not reset"
echo PASS
