#!/usr/bin/env bash
# Wired and Wi-Fi by DHCP, wired preferred; the wired carrier is cut and
# restored several times. The kernel's route and address events (ip monitor,
# started before the first cut) must show, in every failover and failback,
# that once the new uplink's default route is there it stays: it is never
# deleted, and the device is never left without a default route, until the
# change has settled (policy, route and LAN sharing on the new uplink, no
# event for a while). The kernel drops an interface's routes without a route
# event when its last address goes (udhcpc's script flushes the address on
# deconfig and bound), so an address deletion counts as the deletion of that
# interface's default routes.
set -euo pipefail
. "$SANDBOX_LIB"
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
cycles=4

nv set print_log_en=1
nv set wired_connect_type=1
uplink_dhcp eth0
uplink_dhcp wlan0
wifi_connected
uplink_start
expect_within 25 "wired chosen" policy_is 0
expect_within 5 "default route via eth0" default_dev_is eth0
expect_within 12 "LAN sharing over eth0" nat_points_at eth0
expect_within 5 "Wi-Fi lease released" no_ipv4 wlan0

work=$(mktemp -d)
log=$work/routes
# ip flushes every event; the marks are appended to the same file, so they
# fall between the events in the order they happened.
ip -4 -ts monitor route address >>"$log" &
mon=$!
trap 'kill "$mon" 2>/dev/null || true' EXIT
# The monitor listens once it reports a route of ours (in another table);
# one made before it listened is not reported, so make one each time.
monitor_listens() {
    ip route add 192.0.2.0/24 dev lo table 99
    ip route del 192.0.2.0/24 dev lo table 99
    grep -q '192.0.2.0/24' "$log"
}
sbx_wait_for 5 monitor_listens || sbx_fail "route monitor not running"
echo "START $(defaults | awk '{ print $3 "@" $5 }' | tr '\n' ' ')" >>"$log"

# No event for a second: the last DHCP exchange and the pass after the
# activation are over.
routes_quiet() {
    local changed now
    changed=$(stat -c %.3Y "$log")
    now=${EPOCHREALTIME//[.,]/}
    ((${now:0:-3} - ${changed//[.,]/} >= 1000))
}
settled_on() {
    local new=$1 old=$2 pol=$3
    policy_is "$pol" && default_dev_is "$new" && no_default_dev "$old" && nat_points_at "$new" &&
        routes_quiet
}

# Replays the log: for each phase (from its mark to the next), the default
# routes after every event; prints a line for each deletion of the new
# uplink's route once it was there, and for each moment without any default
# route after it first appeared; then the routes each phase ended with.
check_log() {
    awk '
    function show(   k, s) { s = ""; for (k in have) s = s " " k; return s }
    /^START/ { for (i = 2; i <= NF; i++) have[$i] = 1; next }
    /^PHASE/ {
        if (phase != "") print "END " phase ":" show()
        phase = $2; new = $3; seen = 0; next
    }
    {
        line = $0
        sub(/^\[[^]]*\] */, "", line)
        del = sub(/^Deleted /, "", line)
        split(line, f, " ")
        if (del && f[1] ~ /^[0-9]+:$/ && f[3] == "inet") {
            # The address went, and with it every route through the interface.
            gone = 0
            for (k in have) if (k ~ ("@" f[2] "$")) { delete have[k]; gone = 1 }
            if (!gone) next
            dev = f[2]
        } else {
            if (line !~ /^default / || line ~ / table /) next
            via = ""; dev = ""
            for (i = 1; i < length(f); i++) {
                if (f[i] == "via") via = f[i + 1]
                if (f[i] == "dev") dev = f[i + 1]
            }
            k = via "@" dev
            if (!del) {
                have[k] = 1
                if (dev == new) seen = 1
                next
            }
            delete have[k]
        }
        if (seen && dev == new) print "GONE " phase ": " $0
        n = 0; for (x in have) n++
        if (seen && n == 0) print "NONE " phase ": " $0
    }
    END { if (phase != "") print "END " phase ":" show() }
    ' "$log"
}

for ((i = 1; i <= cycles; i++)); do
    echo "PHASE failover-$i wlan0" >>"$log"
    sbx_cut eth0
    expect_within 8 "cycle $i: Wi-Fi chosen and settled" settled_on wlan0 eth0 1
    echo "PHASE failback-$i eth0" >>"$log"
    sbx_restore eth0
    expect_within 10 "cycle $i: wired chosen again and settled" settled_on eth0 wlan0 0
done
kill "$mon" 2>/dev/null || true

result=$(check_log)
echo "$result"
if grep -qE '^(GONE|NONE)' <<<"$result"; then
    sbx_fail "a default route went after the new uplink's had come:"$'\n'"$result"$'\n'"--- route events"$'\n'"$(cat "$log")"$'\n'"--- wired DHCP server"$'\n'"$(grep -E 'DHCP[A-Z]+\(' "$SANDBOX_DIR/dnsmasq-eth0.log" | tail -n 30)"
fi
# Every phase was seen and ended on the new uplink's route alone.
has_line() { grep -qxF -- "$1" <<<"$result"; }
for ((i = 1; i <= cycles; i++)); do
    sbx_assert has_line "END failover-$i: 10.0.2.1@wlan0"
    sbx_assert has_line "END failback-$i: 10.0.1.1@eth0"
done
echo PASS
