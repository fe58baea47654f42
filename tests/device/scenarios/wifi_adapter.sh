#!/bin/bash
# Adapter loss: the station's radio interface disappears under a joined
# station (iw dev wlan0 del); wlanmgr ends the supplicant, turns the LED off
# and reloads the driver (lsusb, insmod); the reload brings the radio back and
# wlanmgr joins again.
# vm: devices=wifi timeout=600
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/wifi.sh"

wifi_setup
dev_dhcp_server ap wlan1 10.0.2
wlanmgr_joins_lab

PHY=$(cat /sys/class/net/wlan0/phy80211/name)
# Loading the adapter's driver brings the radio's interface back.
printf '#!/bin/sh\niw phy %s interface add wlan0 type managed\n' "$PHY" >"$DEV_RUN/driver-reload"
chmod +x "$DEV_RUN/driver-reload"
mark=$(wc -l <"$DEV_OUT/platform.log")
iw dev wlan0 del || dev_fail "radio interface not removed"
dev_log "radio interface removed"

supplicant_gone() { ! pgrep -x wpa_supplicant >/dev/null; }
platform_since() { tail -n +"$((mark + 1))" "$DEV_OUT/platform.log"; }
reloaded() { platform_since | grep -q 'insmod /lib/modules/8821cu.ko'; }
dev_wait_for 120 supplicant_gone || dev_fail "supplicant kept running without its adapter"
dev_wait_for 120 reloaded || dev_fail "no driver reload: $(platform_since)"
dev_assert_contains "$(platform_since)" "gpioctl setled 0 0" "platform log"
dev_wait_for 30 test -e /sys/class/net/wlan0 || dev_fail "driver reload did not bring wlan0 back"
dev_log "driver reloaded"
dev_wait_for 240 joined lab || dev_fail "not joined after the adapter came back: $(wifi_diag)"
dev_log "joined again, address $(sta_addr)"
echo PASS
