# shellcheck shell=bash
# Shell library for scripts that run inside devsandbox: . "$SANDBOX_LIB"
#
# The device: uplinks eth0 wlan0 usb0 ppp0, each a veth to an upstream network
# namespace "up-<uplink>" whose end is "dev-<uplink>" with address 10.0.N.1/24
# (N = 1 eth0, 2 wlan0, 3 usb0, 4 ppp0). Programs are in /tmp/apps; fake tools
# record to /run/fakes; syslog goes to /run/sandbox/syslog.
#
# Uplinks
#   sbx_upstream_addr UPLINK        print the upstream's address (10.0.N.1)
#   sbx_dhcp_server UPLINK [ARG..]  dnsmasq in the upstream: DHCP 10.0.N.100-199,
#                                   router and DNS = upstream; every DNS name
#                                   resolves to the upstream. ARGs go to dnsmasq.
#                                   Log/leases: /run/sandbox/dnsmasq-UPLINK.{log,leases}
#   sbx_dhcp_stop UPLINK            stop that dnsmasq
#   sbx_ntp_server UPLINK [LINE..]  chronyd ($SBX_CHRONYD) in the upstream, serving NTP on
#                                   10.0.N.1:123 from the local clock (never
#                                   touching it); LINEs are extra chrony.conf
#                                   lines. Log: /run/sandbox/chronyd-UPLINK.log
#   sbx_ntp_stop UPLINK             stop that chronyd
#   sbx_cut UPLINK / sbx_restore UPLINK
#                                   upstream end down/up: the device end loses /
#                                   regains carrier (IFF_RUNNING, LOWER_UP)
#   sbx_has_carrier IFACE           status 0 when IFACE is up with carrier
#   sbx_up UPLINK CMD...            run CMD in the upstream namespace
#   sbx_far_host UPLINK             a host behind the upstream's gateway: namespace
#                                   far-UPLINK with 10.99.N.1 (printed), reached
#                                   from up-UPLINK over a veth (10.98.N.1/30 - .2);
#                                   also 10.99.0.1, the same behind every upstream
#                                   (one service address for checks of all uplinks)
#   sbx_far_cut UPLINK / sbx_far_restore UPLINK
#                                   the gateway stops / resumes forwarding to and
#                                   from the far host (iptables in up-UPLINK);
#                                   carrier, DHCP and the gateway's own address stay
# Waiting and checks (each failed check ends the script with status 1)
#   sbx_wait_for TIMEOUT_S CMD...   poll CMD every 0.1 s until it succeeds;
#                                   status 1 after TIMEOUT_S + SBX_SLACK_S
#                                   seconds. TIMEOUT_S is what the step takes
#                                   on the device; the slack is for a busy
#                                   test machine (tests check states, never
#                                   speeds)
#   sbx_wait_file TIMEOUT_S PATH    wait until PATH exists
#   sbx_wait_syslog TIMEOUT_S TEXT  wait until a syslog line contains TEXT
#   sbx_assert_eq EXPECTED ACTUAL [WHAT]
#   sbx_assert_contains TEXT PART [WHAT]
#   sbx_assert_not_contains TEXT PART [WHAT]
#   sbx_assert CMD...               CMD must succeed
#   sbx_fail MESSAGE                print FAIL, the syslog tail, and exit 1
# Logs
#   sbx_syslog                      print the captured syslog
# Fake device tools (gpioctl systemctl reboot insmod lsusb network wpa_cli
# wpa_supplicant hostapd fdisk)
#   sbx_fake_calls TOOL             recorded argument lines of TOOL, one per call
#   sbx_fake_log                    every call, "TOOL args...", in order
#   sbx_fake_script TOOL 'SNIPPET'  shell sourced by TOOL with "$@" set: print
#                                   output, "exit N" for a status
#   sbx_fake_reset [TOOL]           forget recorded calls (and scripts)
# Daemons
#   sbx_start_daemon NAME CMD...    start CMD in the background, output to
#                                   /run/sandbox/NAME.out; killed at teardown
#   sbx_stop_daemon NAME            SIGTERM it and wait (bounded)
#   sbx_daemon_pid NAME             print its pid
#   sbx_daemon_out NAME             print its output so far
# Other users
#   sbx_readable_copy FILE          copy FILE to a fresh root-owned directory in
#                                   /tmp (0755, the copy 0755) and print the
#                                   copy's path: what another user (uid 65534)
#                                   runs must not be read from the checkout,
#                                   which may lie where they cannot enter

SBX_DIR=/run/sandbox
SBX_FAKES=/run/fakes
# Unpacked by scripts/deps.sh (never the host's own chronyd, which may be
# absent: its package would take over the host's time service).
SBX_CHRONYD=/opt/devmgmt/bin/chronyd

# The path of a real device tool (not the recording stand-in first on PATH):
# the copy scripts/deps.sh unpacked, else an installed one. Fails when neither.
sbx_real_tool() {
    local d
    for d in /opt/devmgmt/bin /usr/sbin /sbin; do
        [[ -x $d/$1 ]] && { echo "$d/$1"; return 0; }
    done
    return 1
}
# Added to every wait: a machine with 2 busy cores running several sandboxes
# and sanitizer builds at once may take far longer than the device would.
SBX_SLACK_S=30
SBX_UPLINKS=(eth0 wlan0 usb0 ppp0)

sbx__uplink_index() {
    local i
    for i in "${!SBX_UPLINKS[@]}"; do
        [[ ${SBX_UPLINKS[i]} == "$1" ]] && { echo $((i + 1)); return 0; }
    done
    sbx_fail "unknown uplink '$1' (one of ${SBX_UPLINKS[*]})"
}

sbx_upstream_addr() {
    local n
    n=$(sbx__uplink_index "$1") || exit 1
    echo "10.0.$n.1"
}

sbx_up() {
    local up=$1
    shift
    sbx__uplink_index "$up" >/dev/null || exit 1
    ip netns exec "up-$up" "$@"
}

sbx_far_host() {
    local up=$1 n far
    n=$(sbx__uplink_index "$up") || exit 1
    far=10.99.$n.1
    ip netns add "far-$up" || sbx_fail "no namespace far-$up"
    ip link add "far-$up" netns "up-$up" type veth peer name gw netns "far-$up" ||
        sbx_fail "no veth to far-$up"
    ip -n "up-$up" addr add "10.98.$n.1/30" dev "far-$up"
    ip -n "up-$up" link set "far-$up" up
    ip -n "far-$up" link set lo up
    ip -n "far-$up" addr add "$far/32" dev lo
    ip -n "far-$up" addr add 10.99.0.1/32 dev lo
    ip -n "far-$up" addr add "10.98.$n.2/30" dev gw
    ip -n "far-$up" link set gw up
    ip -n "far-$up" route add default via "10.98.$n.1"
    ip -n "up-$up" route add "$far/32" via "10.98.$n.2"
    ip -n "up-$up" route add 10.99.0.1/32 via "10.98.$n.2"
    ip netns exec "up-$up" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward' ||
        sbx_fail "up-$up does not forward"
    echo "$far"
}

sbx_far_cut() {
    sbx_up "$1" iptables -C FORWARD -o "far-$1" -j DROP 2>/dev/null ||
        sbx_up "$1" iptables -I FORWARD -o "far-$1" -j DROP
}

sbx_far_restore() {
    while sbx_up "$1" iptables -D FORWARD -o "far-$1" -j DROP 2>/dev/null; do :; done
}

sbx_dhcp_server() {
    local up=$1 n gw
    shift
    n=$(sbx__uplink_index "$up") || exit 1
    gw=10.0.$n.1
    # dnsmasq daemonizes once its sockets are bound, so it serves on return.
    ip netns exec "up-$up" dnsmasq \
        --conf-file=/dev/null --user=root --group=root \
        --interface="dev-$up" --bind-interfaces \
        --no-resolv --no-hosts --no-poll \
        --address="/#/$gw" \
        --dhcp-range="10.0.$n.100,10.0.$n.199,255.255.255.0,1h" \
        --dhcp-option="option:router,$gw" \
        --dhcp-option="option:dns-server,$gw" \
        --no-ping --dhcp-authoritative --dhcp-leasefile="$SBX_DIR/dnsmasq-$up.leases" \
        --pid-file="$SBX_DIR/dnsmasq-$up.pid" \
        --log-facility="$SBX_DIR/dnsmasq-$up.log" --log-dhcp --log-queries \
        "$@" || sbx_fail "dnsmasq did not start in up-$up"
}

sbx_dhcp_stop() {
    local pidf=$SBX_DIR/dnsmasq-$1.pid pid
    [[ -f $pidf ]] || return 0
    pid=$(<"$pidf")
    kill "$pid" 2>/dev/null || true
    sbx_wait_for 5 sbx__gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    rm -f "$pidf"
}

sbx__gone() { ! kill -0 "$1" 2>/dev/null; }

sbx_ntp_server() {
    local up=$1 gw conf
    shift
    gw=$(sbx_upstream_addr "$up") || exit 1
    conf=$SBX_DIR/chrony-$up.conf
    [[ -x $SBX_CHRONYD ]] || sbx_fail "no $SBX_CHRONYD: run scripts/deps.sh"
    {
        echo "local stratum 8"
        echo "allow all"
        echo "bindaddress $gw"
        echo "cmdport 0"
        echo "pidfile $SBX_DIR/chronyd-$up.pid"
        echo "driftfile $SBX_DIR/chrony-$up.drift"
        printf '%s\n' "$@"
    } >"$conf"
    # -x: serve time, never adjust the clock (the sandbox may not anyway).
    ip netns exec "up-$up" "$SBX_CHRONYD" -x -u root -f "$conf" -l "$SBX_DIR/chronyd-$up.log" ||
        sbx_fail "chronyd did not start in up-$up"
    sbx_wait_file 5 "$SBX_DIR/chronyd-$up.pid" || sbx_fail "chronyd in up-$up wrote no pid file"
}

sbx_ntp_stop() {
    local pidf=$SBX_DIR/chronyd-$1.pid pid
    [[ -f $pidf ]] || return 0
    pid=$(<"$pidf")
    kill "$pid" 2>/dev/null || true
    sbx_wait_for 5 sbx__gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    rm -f "$pidf"
}

sbx_has_carrier() {
    # Up, carrier (LOWER_UP) and IFF_RUNNING (ip prints NO-CARRIER without it).
    local flags
    flags=$(ip -o link show dev "$1" 2>/dev/null) || return 1
    flags=${flags#*<}
    flags=,${flags%%>*},
    [[ $flags == *,UP,* && $flags == *,LOWER_UP,* && $flags != *,NO-CARRIER,* ]]
}

sbx_cut() {
    sbx_up "$1" ip link set "dev-$1" down
    sbx_wait_for 10 sbx__no_carrier "$1" || sbx_fail "$1 kept its carrier"
}

sbx_restore() {
    sbx_up "$1" ip link set "dev-$1" up
    sbx_wait_for 10 sbx_has_carrier "$1" || sbx_fail "$1 got no carrier back"
}

sbx__no_carrier() {
    local flags
    flags=$(ip -o link show dev "$1" 2>/dev/null) || return 0
    [[ $flags != *LOWER_UP* && $flags == *NO-CARRIER* ]]
}

sbx_wait_for() {
    local limit=$(($1 + SBX_SLACK_S)) start now
    shift
    start=${EPOCHREALTIME//[.,]/}
    while :; do
        if "$@"; then return 0; fi
        now=${EPOCHREALTIME//[.,]/}
        ((now - start >= limit * 1000000)) && return 1
        sleep 0.1
    done
}

sbx__exists() { [[ -e $1 ]]; }
sbx_wait_file() { sbx_wait_for "$1" sbx__exists "$2"; }

sbx__syslog_has() { grep -qF -- "$1" "$SBX_DIR/syslog" 2>/dev/null; }
sbx_wait_syslog() { sbx_wait_for "$1" sbx__syslog_has "$2"; }

sbx_syslog() { cat "$SBX_DIR/syslog" 2>/dev/null || true; }

sbx_fail() {
    {
        echo "FAIL: $*"
        echo "--- syslog (last 30 lines)"
        tail -n 30 "$SBX_DIR/syslog" 2>/dev/null || true
        echo "--- fake tool calls (last 30)"
        tail -n 30 "$SBX_FAKES/calls.log" 2>/dev/null || true
    } >&2
    exit 1
}

sbx_assert_eq() {
    [[ $2 == "$1" ]] || sbx_fail "${3:-value}: expected '$1', got '$2'"
}

sbx_assert_contains() {
    [[ $1 == *"$2"* ]] || sbx_fail "${3:-text} does not contain '$2':"$'\n'"$1"
}

sbx_assert_not_contains() {
    [[ $1 != *"$2"* ]] || sbx_fail "${3:-text} contains '$2':"$'\n'"$1"
}

sbx_assert() {
    "$@" || sbx_fail "command failed: $*"
}

sbx_fake_calls() { cat "$SBX_FAKES/$1.calls" 2>/dev/null || true; }
sbx_fake_log() { cat "$SBX_FAKES/calls.log" 2>/dev/null || true; }

sbx_fake_script() {
    mkdir -p "$SBX_FAKES"
    printf '%s\n' "$2" >"$SBX_FAKES/$1.script"
}

sbx_fake_reset() {
    if (($#)); then
        rm -f "$SBX_FAKES/$1.calls" "$SBX_FAKES/$1.script"
    else
        rm -f "$SBX_FAKES"/*.calls "$SBX_FAKES"/*.script "$SBX_FAKES/calls.log"
    fi
}

sbx_start_daemon() {
    local name=$1
    shift
    "$@" </dev/null >"$SBX_DIR/$name.out" 2>&1 &
    echo $! >"$SBX_DIR/$name.pid"
}

sbx_daemon_pid() { cat "$SBX_DIR/$1.pid" 2>/dev/null; }

sbx_readable_copy() {
    local dir
    dir=$(mktemp -d /tmp/sbx-readable.XXXXXX) || return 1
    chmod 0755 "$dir"
    install -o 0 -g 0 -m 0755 "$1" "$dir/" || return 1
    echo "$dir/$(basename "$1")"
}

# Threads of process $1. A target program run under qemu-user (binfmt_misc
# shows qemu as its exe) has one more, the emulator's own.
sbx_threads() {
    local n
    n=$(find /proc/"$1"/task -mindepth 1 -maxdepth 1 | wc -l)
    [[ $(readlink /proc/"$1"/exe) != */qemu-* ]] || n=$((n - 1))
    echo "$n"
}
sbx_daemon_out() { cat "$SBX_DIR/$1.out" 2>/dev/null || true; }

sbx_stop_daemon() {
    local pid
    pid=$(sbx_daemon_pid "$1") || return 0
    kill -TERM "$pid" 2>/dev/null || true
    sbx_wait_for 5 sbx__gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$SBX_DIR/$1.pid"
}

# The fake supplicant serves its control socket (started after this) and
# answers REQUEST with TEXT there; call again to change the answer.
sbx_wpa_ctrl_reply() {
    mkdir -p "$SBX_FAKES"
    printf '%s' "$2" >"$SBX_FAKES/wpa_ctrl.$1.new"
    mv -f "$SBX_FAKES/wpa_ctrl.$1.new" "$SBX_FAKES/wpa_ctrl.$1"
}
