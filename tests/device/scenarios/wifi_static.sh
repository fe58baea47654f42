#!/bin/bash
# Wi-Fi station with a static address and no gateway configured: the AP's
# network is 192.168.0.0/24 with its router at 192.168.0.1, the address the
# station's default route uses. The link check (wlanmgr's own ICMP prober,
# every third settled cycle) must probe that same gateway, so the link stays
# up cycle after cycle instead of being torn down every third one.
# vm: devices=wifi timeout=600
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

dev_wifi_radios
dev_peer ap ip addr add 192.168.0.1/24 dev wlan1
ln -sfn /tmp/run/wpa_supplicant "$DEV_RUN/sta-ctl"

nv set print_log_en=1
nv set wifi_connect_type=0 # static: wifi_static_ip etc. at their defaults
nv set wifi_ssid=static-lab
nv set wifi_passwd="$WIFI_PASS"
wifi_ap static-lab wpa2
wlanmgr_start

static_up() { state_is COMPLETED && ip -4 -o addr show dev wlan0 | grep -q ' 192\.168\.0\.3/'; }
dev_wait_for 240 static_up || dev_fail "static station not up: $(wifi_diag)"
dev_log "joined with 192.168.0.3"
dev_peer ap ping -c 1 -W 5 192.168.0.3 >/dev/null || dev_fail "the AP's router cannot reach the station"

# Six settled cycles hold two link checks; the link must survive both.
mark=$(wc -l <"$DEV_OUT/platform.log")
downs() { tail -n +"$((mark + 1))" "$DEV_OUT/platform.log" | grep -c 'gpioctl setled 0 0' || true; }
checks() { grep -c 'ping result = ' "$DEV_OUT/wlanmgr.out" 2>/dev/null || true; }
c0=$(checks)
dev_wait_for 200 more_than $((c0 + 1)) checks || dev_fail "no link checks ran: $(tail -n 20 "$DEV_OUT/wlanmgr.out")"
dev_assert_eq 0 "$(downs)" "LED turned off (link torn down) while the gateway answers"
dev_assert static_up
grep 'ping result = ' "$DEV_OUT/wlanmgr.out" | tail -n 2 | grep -q 'ping result = 0' &&
    dev_fail "a link check failed against a gateway that answers: $(grep -E 'WifiPingGw|ping result' "$DEV_OUT/wlanmgr.out" | tail -n 4)"
dev_log "two link checks passed, link kept"
echo PASS
