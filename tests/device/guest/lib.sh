# shellcheck shell=bash
# Shell library for scenarios in the emulated device: . "$DEV_LIB"
#
# The device runs the installed programs from /tmp/apps with the real tools;
# the platform's stand-ins (gpioctl, systemctl, reboot, lsusb, insmod) are in
# tests/device/platform and record their calls to /run/device/out/platform.log.
# Peers (upstream networks, the other radio) live in network namespaces with
# their own pid namespace, so the device's process look-ups never see them.
#
# Waiting and checks (each failed check ends the scenario with status 1)
#   dev_wait_for TIMEOUT_S CMD...   poll CMD every $DEV_POLL s (0.5) until it succeeds
#   dev_sleep S                     sleep without starting a process
#   dev_assert_eq EXPECTED ACTUAL [WHAT]
#   dev_assert_contains TEXT PART [WHAT]
#   dev_assert CMD...
#   dev_fail MESSAGE                FAIL, syslog and program output tails, exit 1
#   dev_log MESSAGE                 timestamped line in the scenario log
#   dev_elapsed T0 T1               seconds between two $EPOCHREALTIME values
# Host (QMP through the share)
#   dev_host REQUEST ARGS...        set_link NIC on|off, usb_plug ID FILE,
#                                   usb_unplug ID, media_eject ID, media_insert ID FILE,
#                                   screendump FILE, rtc_date, time, qmp JSON;
#                                   FILEs under /run/device; prints the answer
# Daemons
#   dev_start_daemon NAME CMD...    background, output to /run/device/out/NAME.out
#   dev_stop_daemon NAME
#   dev_daemon_out NAME
# Peers
#   dev_peer_ns NAME                network namespace NAME with a pid namespace
#   dev_peer NAME CMD...            run CMD there
#   dev_nic_setup                   wired NIC -> eth0; its peer -> up-eth0/dev-eth0 10.0.1.1/24
#   dev_dhcp_server NS IFACE NET [ARGS..]  dnsmasq in NS on IFACE, serving NET.100-199,
#                                   router and DNS NET.1 (every name resolves to it)
#   dev_ntp_server NS ADDR [AT]     chronyd in NS serving ADDR:123 (never sets the clock);
#                                   with AT ("2104-02-29 12:00:00") it serves that time on
#                                   (ntp_serve.py where time_t has 32 bits)
#   dev_wifi_radios [NS]            two hwsim radios: wlan0 on the device, wlan1 in NS ("ap")
#   dev_hostapd NS IFACE LINES...   hostapd in NS on IFACE with the given config lines
#   dev_hostapd_stop NS
# Settings and counts
#   nv ARGS...                      /tmp/apps/nvram
#   setting_is KEY VALUE            the store holds VALUE for KEY
#   more_than N CMD...              CMD prints a number above N
#   syslog_count TEXT               syslog lines holding TEXT

DEV_SHARE=/run/device
DEV_OUT=$DEV_SHARE/out
DEV_RUN=/run/devvm
mkdir -p "$DEV_OUT" "$DEV_RUN"

nv() { /tmp/apps/nvram "$@"; }
setting_is() { [[ $(nv get "$1" 2>/dev/null) == "$2" ]]; }
# more_than N CMD...: CMD prints a number above N.
more_than() {
    local n=$1 v
    shift
    v=$("$@")
    ((${v:-0} > n))
}
syslog_count() { grep -c -F -- "$1" /run/device/syslog 2>/dev/null || true; }

# dev_elapsed T0 T1: seconds between two $EPOCHREALTIME values, 3 decimals.
dev_elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

dev_log() { printf '%s %s\n' "$(date +%T.%N | cut -c1-12)" "$*"; }

# DEV_NOW: seconds since boot in hundredths, a clock that scenarios setting
# the date leave alone.
dev__now() {
    local up _
    read -r up _ </proc/uptime
    DEV_NOW=$((10#${up/./}))
}

# Under emulation every process start costs tens of milliseconds of the one
# CPU the programs under test also need: the waits start none of their own.
DEV_POLL=0.5
mkfifo "$DEV_RUN/sleep.$$" && exec {DEV_SLEEP_FD}<>"$DEV_RUN/sleep.$$" && rm -f "$DEV_RUN/sleep.$$"
dev_sleep() { read -r -t "$1" -u "$DEV_SLEEP_FD" || true; }

dev_wait_for() {
    local timeout=$1 start
    shift
    dev__now
    start=$DEV_NOW
    while :; do
        if "$@"; then return 0; fi
        dev__now
        ((DEV_NOW - start >= timeout * 100)) && return 1
        dev_sleep "$DEV_POLL"
    done
}

dev_fail() {
    {
        echo "FAIL: $*"
        echo "--- syslog (last 40 lines)"
        tail -n 40 "$DEV_SHARE/syslog" 2>/dev/null
        local f
        for f in "$DEV_OUT"/*.out; do
            [[ -s $f ]] || continue
            echo "--- $(basename "$f") (last 25 lines)"
            tail -n 25 "$f"
        done
        echo "--- platform tools (last 20 calls)"
        tail -n 20 "$DEV_OUT/platform.log" 2>/dev/null
    } >&2
    exit 1
}

dev_assert_eq() { [[ $2 == "$1" ]] || dev_fail "${3:-value}: expected '$1', got '$2'"; }
dev_assert_contains() { [[ $1 == *"$2"* ]] || dev_fail "${3:-text} does not contain '$2':"$'\n'"$1"; }
dev_assert() { "$@" || dev_fail "failed: $*"; }

DEV_REQ=0
DEV_REAPER='
import os, time
while True:
    try:
        os.wait()
    except ChildProcessError:
        time.sleep(0.2)
'
dev_host() {
    local n req rc
    DEV_REQ=$((DEV_REQ + 1))
    n=$(printf '%s-%04d' "$BASHPID" "$DEV_REQ")
    req=$DEV_SHARE/host/$n
    mkdir -p "$DEV_SHARE/host"
    # Arguments NUL-separated; the answer comes as N.out, then N.rc.
    printf '%s\0' "$@" >"$req.new"
    mv "$req.new" "$req.req"
    dev_wait_for 60 test -e "$req.rc" || dev_fail "host did not answer $*"
    cat "$req.out"
    rc=$(<"$req.rc")
    rm -f "$req.out" "$req.rc"
    return "$rc"
}

dev_start_daemon() {
    local name=$1
    shift
    "$@" </dev/null >"$DEV_OUT/$name.out" 2>&1 &
    echo $! >"$DEV_RUN/$name.pid"
}

dev__gone() { ! kill -0 "$1" 2>/dev/null; }

dev_stop_daemon() {
    local pid
    pid=$(cat "$DEV_RUN/$1.pid" 2>/dev/null) || return 0
    kill "$pid" 2>/dev/null
    dev_wait_for 10 dev__gone "$pid" || kill -KILL "$pid" 2>/dev/null
    rm -f "$DEV_RUN/$1.pid"
}

dev_daemon_out() { cat "$DEV_OUT/$1.out" 2>/dev/null || true; }

dev_peer_ns() {
    local ns=$1
    [[ -e /run/netns/$ns ]] || ip netns add "$ns"
    ip -n "$ns" link set lo up
    # The holder is pid 1 of the peer's pid namespace: it reaps the peer's
    # orphans (daemons that detached), and killing it ends the whole peer.
    ip netns exec "$ns" unshare --pid --fork --mount --mount-proc --kill-child \
        python3 -c "$DEV_REAPER" </dev/null >/dev/null 2>&1 &
    echo $! >"$DEV_RUN/ns-$ns.unshare"
    dev_wait_for 10 dev__peer_holder "$ns" || dev_fail "no pid namespace for $ns"
}

dev__peer_holder() {
    local u pid
    u=$(cat "$DEV_RUN/ns-$1.unshare") || return 1
    pid=$(pgrep -P "$u") || return 1
    echo "$pid" >"$DEV_RUN/ns-$1.pid"
}

dev_peer() {
    local ns=$1
    shift
    nsenter -t "$(cat "$DEV_RUN/ns-$ns.pid")" -n -p -m -- "$@"
}

# dev_peer_as NS NAME CMD...: CMD with NAME as its argv[0], so the device's
# look-ups by command line ("hostapd", "wpa_supplicant") never find a peer.
dev_peer_as() {
    local ns=$1 name=$2
    shift 2
    dev_peer "$ns" bash -c 'exec -a "$0" "$@"' "$name" "$@"
}

dev_nic_setup() {
    local i mac
    for i in /sys/class/net/*; do
        mac=$(cat "$i/address")
        case $mac in
            02:00:00:00:01:02) ip link set "${i##*/}" name eth0 ;;
            02:00:00:00:01:01) ip link set "${i##*/}" name dev-eth0 ;;
        esac
    done
    dev_peer_ns up-eth0
    ip link set dev-eth0 netns up-eth0
    ip -n up-eth0 addr add 10.0.1.1/24 dev dev-eth0
    ip -n up-eth0 link set dev-eth0 up
    ip link set eth0 up
}

dev_dhcp_server() {
    local ns=$1 ifc=$2 net=$3
    shift 3
    dev_peer "$ns" dnsmasq \
        --conf-file=/dev/null --user=root --group=root \
        --interface="$ifc" --bind-interfaces --except-interface=lo \
        --no-resolv --no-hosts --no-poll \
        --address="/#/$net.1" \
        --dhcp-range="$net.100,$net.199,255.255.255.0,1h" \
        --dhcp-option="option:router,$net.1" \
        --dhcp-option="option:dns-server,$net.1" \
        --no-ping --dhcp-authoritative --dhcp-leasefile="$DEV_OUT/dnsmasq-$ns.leases" \
        --pid-file="$DEV_RUN/dnsmasq-$ns.pid" \
        --log-facility="$DEV_OUT/dnsmasq-$ns.log" --log-dhcp \
        "$@" || dev_fail "dnsmasq did not start in $ns"
}

dev_dhcp_stop() {
    dev_peer "$1" sh -c 'kill $(cat "$1") 2>/dev/null' sh "$DEV_RUN/dnsmasq-$1.pid"
    rm -f "$DEV_RUN/dnsmasq-$1.pid"
}

# The NTP server binary; one place to change when it comes from elsewhere.
dev_chronyd() { command -v chronyd || echo /usr/sbin/chronyd; }

dev_ntp_server() {
    local ns=$1 addr=$2 at=${3:-} conf=$DEV_RUN/chrony-$1.conf
    local -a clock=()
    # A 32-bit time_t (Debian 12 armhf) cannot hold a date past 2038: chronyd
    # would serve 1970 there. Then a small server of Python integers stands in.
    if [[ -n $at && $(faketime -f "@$at" date -u +%Y 2>/dev/null) != "${at:0:4}" ]]; then
        dev_log "this user space cannot represent $at: NTP from ntp_serve.py instead of chronyd"
        local epoch
        epoch=$(date -u -d "$at" +%s) || dev_fail "date cannot read $at"
        dev_peer "$ns" python3 "$DEV_SRC/tests/device/guest/ntp_serve.py" "$addr" "$epoch" \
            "$DEV_RUN/chronyd-$ns.pid" "$DEV_OUT/chronyd-$ns.log" </dev/null >/dev/null 2>&1 &
        dev_wait_for 10 test -s "$DEV_RUN/chronyd-$ns.pid" || dev_fail "ntp_serve.py did not start"
        return 0
    fi
    # Its own clock, apart from the device's, starting at AT (libfaketime).
    [[ -n $at ]] && clock=(faketime -f "@$at")
    printf '%s\n' "local stratum 8" "allow all" "bindaddress $addr" "cmdport 0" \
        "pidfile $DEV_RUN/chronyd-$ns.pid" "driftfile $DEV_RUN/chrony-$ns.drift" >"$conf"
    # -x: serve time, never adjust the clock the device shares with it.
    dev_peer "$ns" "${clock[@]}" "$(dev_chronyd)" -x -u root -f "$conf" -l "$DEV_OUT/chronyd-$ns.log" ||
        dev_fail "chronyd did not start in $ns"
    dev_wait_for 10 test -s "$DEV_RUN/chronyd-$ns.pid" || dev_fail "chronyd wrote no pid file"
}

dev_wifi_radios() {
    local ns=${1:-ap}
    modprobe mac80211_hwsim radios=2 || dev_fail "no mac80211_hwsim"
    dev_wait_for 10 test -e /sys/class/net/wlan1 || dev_fail "hwsim radios did not appear"
    dev_peer_ns "$ns"
    iw phy "$(cat /sys/class/net/wlan1/phy80211/name)" set netns name "$ns" || dev_fail "radio 2 not moved"
}

dev_hostapd() {
    local ns=$1 ifc=$2 conf=$DEV_RUN/ap-$1.conf
    shift 2
    dev_hostapd_stop "$ns"
    printf '%s\n' "interface=$ifc" "driver=nl80211" "ctrl_interface=$DEV_RUN/apctl-$ns" \
        "hw_mode=g" "channel=6" "$@" >"$conf"
    rm -f "$DEV_RUN/ap-$ns.pid"
    dev_peer_as "$ns" peer-ap "$(command -v hostapd)" -B -t -P "$DEV_RUN/ap-$ns.pid" -f "$DEV_OUT/ap-$ns.log" "$conf" ||
        dev_fail "hostapd refused: $(tail -n 5 "$DEV_OUT/ap-$ns.log")"
    dev_wait_for 20 dev__ap_enabled "$ns" || dev_fail "access point $ns not enabled: $(tail -n 5 "$DEV_OUT/ap-$ns.log")"
}

dev__ap_enabled() {
    dev_peer_as "$1" peer-apcli "$(command -v hostapd_cli)" -p "$DEV_RUN/apctl-$1" status 2>/dev/null |
        grep -q '^state=ENABLED'
}

dev_hostapd_stop() {
    local pidf=$DEV_RUN/ap-$1.pid pid
    [[ -s $pidf ]] || return 0
    pid=$(<"$pidf")
    dev_peer "$1" kill "$pid" 2>/dev/null
    dev_wait_for 10 dev__ap_gone "$1" "$pid" || true
    rm -f "$pidf"
}

dev__ap_gone() { ! dev_peer "$1" kill -0 "$2" 2>/dev/null; }
