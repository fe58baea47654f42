#!/bin/bash
# Clock: linkmgr's time sync against a real NTP server (chronyd behind the
# wired NIC, serving a clock of its own that reads 29 February 2104), then the
# hardware-clock write on request with the system time set to 2105. The RTC
# (rtc_cmos) is read back in the guest and by QMP from the host; both must
# equal the system time, dates after 2102 exactly. The settings store keeps
# working with the clock and its files past 2038 (set, get, commit).
# vm: devices=nic timeout=600 arches=x86_64,armhf,aarch64
set -uo pipefail
. "$DEV_LIB"

dev_nic_setup
ip addr add 10.0.1.2/24 dev eth0
dev_ntp_server up-eth0 10.0.1.1 "2104-02-29 12:00:00"
nv set print_log_en=1
nv set ntp_server=10.0.1.1
nv set wan_enable=0 # no uplink work: this scenario is about the clock

dev_start_daemon cmdrelay /tmp/apps/cmdrelay
dev_wait_for 10 test -S /tmp/cmdrelay || dev_fail "no relay socket"
dev_start_daemon linkmgr /tmp/apps/linkmgr

sys_epoch() { date -u +%s; }
rtc_epoch() { date -u -d "$(cat /sys/class/rtc/rtc0/date) $(cat /sys/class/rtc/rtc0/time)" +%s; }
host_rtc_epoch() {
    local d
    d=$(dev_host rtc_date) || dev_fail "QMP could not read the RTC: $d"
    date -u -d "$d" +%s
}
# near A B: within 3 seconds of each other (the RTC keeps whole seconds and
# starts its second anew when written; reads are slow under emulation).
near() { (($1 - $2 <= 3 && $2 - $1 <= 3)); }
year_is() { [[ $(date -u +%Y) == "$1" ]]; }
rtc_date_is() { [[ $(cat /sys/class/rtc/rtc0/date) == "$1" ]]; }

# within A B C: B lies in [A - 2, C + 2].
within() { (($2 >= $1 - 2 && $2 <= $3 + 2)); }

check_rtc() {
    local what=$1 s r h e
    s=$(sys_epoch)
    r=$(rtc_epoch)
    near "$s" "$r" || dev_fail "$what: RTC in the guest $(date -u -d "@$r") vs system $(date -u -d "@$s")"
    # The host's answer takes a while: it must fall between the system times around it.
    s=$(sys_epoch)
    h=$(host_rtc_epoch)
    e=$(sys_epoch)
    within "$s" "$h" "$e" || dev_fail "$what: RTC by QMP $(date -u -d "@$h") vs system $(date -u -d "@$s") .. $(date -u -d "@$e")"
    dev_log "$what: system $(date -u -d "@$s" '+%F %T'), RTC $(date -u -d "@$r" '+%F %T'), RTC by QMP $(date -u -d "@$h" '+%F %T')"
}

dev_wait_for 150 year_is 2104 || dev_fail "clock not set from NTP: $(date -u); $(grep -E 'ntp|time' /run/device/syslog | tail -n 15)"
grep -q 'set time successful' /run/device/syslog || dev_fail "no 'set time successful' in syslog"
dev_log "system clock set from NTP: $(date -u '+%F %T')"
dev_wait_for 10 rtc_date_is 2104-02-29 || dev_fail "RTC not written after the sync: $(cat /sys/class/rtc/rtc0/date)"
check_rtc "after NTP"

# On request, the system time goes to the hardware clock.
date -u -s '2105-12-31 23:59:00' >/dev/null || dev_fail "cannot set the system clock"
# The store itself must still work with the clock past 2038.
out=$(nv set TIME_RTC_UPDATE=2 2>&1) || dev_fail "the settings store refused a write at $(date -u '+%F %T'): $out"
nv set TIME_UPDATE=1
dev_wait_for 30 setting_is TIME_UPDATE 0 || dev_fail "TIME_UPDATE not taken"
dev_wait_for 10 rtc_date_is 2105-12-31 || dev_fail "RTC not written on request: $(cat /sys/class/rtc/rtc0/date)"
dev_assert_eq 0 "$(nv get TIME_RTC_UPDATE)" "TIME_RTC_UPDATE"
check_rtc "after the request"
out=$(nv commit 2>&1) || dev_fail "the settings store refused a commit at $(date -u '+%F %T'): $out"
echo PASS
