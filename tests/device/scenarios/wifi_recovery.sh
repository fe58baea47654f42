#!/bin/bash
# Wi-Fi station recovery: the access point goes away and comes back, and
# wlanmgr rejoins without help; the supplicant's network is disabled under
# the joined station (INACTIVE): wlanmgr enables it again and confirms its
# lease; then a network without a DHCP server: the supervision loop keeps
# cycling, so a rebuild request is still taken.
# vm: devices=wifi timeout=900
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

wifi_setup
dev_dhcp_server ap wlan1 10.0.2
# wlanmgr turns the LED on when it finds the station joined without an address set up.
leds_on() { grep -c 'gpioctl setled 0 1' "$DEV_OUT/platform.log" 2>/dev/null || true; }

wlanmgr_joins_lab

# The AP goes away: the station leaves COMPLETED; the AP comes back: wlanmgr
# joins again and the link has an address.
dev_hostapd_stop ap
dev_wait_for 60 state_not COMPLETED || dev_fail "station still COMPLETED without its AP"
dev_log "AP away: state $(sta_state)"
wait_cycles 3
lit=$(leds_on)
wifi_ap lab wpa2
dev_wait_for 240 joined lab || dev_fail "not joined again after the AP came back: $(wifi_diag)"
dev_wait_for 60 more_than "$lit" leds_on || dev_fail "wlanmgr did not see the station joined again"
dev_log "joined again, address $(sta_addr)"

# The network is disabled under the joined station: INACTIVE until wlanmgr
# enables it again; once joined, the address is confirmed anew (a new lease).
acks=$(dhcp_acks)
sta_cli disable_network 0 >/dev/null || dev_fail "network 0 not disabled"
dev_wait_for 30 state_is INACTIVE || dev_fail "not INACTIVE with the network disabled: $(sta_state)"
dev_wait_for 60 grep -q 'wlanmgr  INACTIVE' "$DEV_OUT/wlanmgr.out" || dev_fail "wlanmgr did not take the INACTIVE branch"
dev_wait_for 120 more_than "$acks" dhcp_acks || dev_fail "no lease confirmed after the INACTIVE rejoin: $(wifi_diag)"
dev_wait_for 60 joined lab || dev_fail "not joined again after INACTIVE: $(wifi_diag)"
dev_log "INACTIVE: network enabled again, joined, address $(sta_addr)"

# No DHCP server: the station associates but gets no lease. The loop must not
# hang on the DHCP client: a rebuild request is taken within a few cycles.
dev_dhcp_stop ap
nv set wifi_ssid=no-dhcp
wifi_ap no-dhcp wpa2
wifi_update
dev_wait_for 120 ssid_is no-dhcp || dev_fail "not associated with the network without DHCP: $(wifi_diag)"
dev_wait_for 60 state_is COMPLETED || dev_fail "no-dhcp: $(wifi_diag)"
# (wlanmgr finds its DHCP client by the text "udhcpc -i wlan0" in command lines.)
dev_wait_for 60 pgrep -f 'udhcpc -i wlan[0]' >/dev/null || dev_fail "no DHCP client started for no-dhcp"
wait_cycles 2 # the client has gone on trying in the background
taken=$(syslog_count 'network_wifi_update=1')
wifi_update
dev_wait_for 60 more_than "$taken" syslog_count 'network_wifi_update=1' ||
    dev_fail "rebuild request not taken while no DHCP server answers (loop blocked?)"
dev_wait_for 60 setting_is network_wifi_update 0 || dev_fail "request not reset"
dev_log "rebuild request taken while the lease was missing"
echo PASS
