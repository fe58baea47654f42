#!/bin/bash
# Fake device tools: record calls, obey scripts, daemons stay up until signalled.
set -euo pipefail
. "$SANDBOX_LIB"

tools=(gpioctl systemctl reboot insmod lsusb network wpa_cli wpa_supplicant hostapd fdisk)
for t in "${tools[@]}"; do
    sbx_assert_eq "/run/sandbox/fakebin/$t" "$(command -v "$t")" "$t in PATH"
done

# Default: silent success, calls recorded verbatim (single spaces).
out=$(gpioctl setled 0 1; gpioctl setled 1 0; reboot recovery; systemctl restart dnsmasq)
sbx_assert_eq "" "$out" "default output"
sbx_assert_eq $'setled 0 1\nsetled 1 0' "$(sbx_fake_calls gpioctl)" "gpioctl calls"
sbx_assert_eq "recovery" "$(sbx_fake_calls reboot)" "reboot calls"
sbx_assert_eq $'gpioctl setled 0 1\ngpioctl setled 1 0\nreboot recovery\nsystemctl restart dnsmasq' \
    "$(sbx_fake_log)" "calls.log"
fdisk
sbx_assert_eq "" "$(sbx_fake_calls fdisk)" "call without arguments"
sbx_assert_eq "fdisk" "$(sbx_fake_log | tail -n1)" "calls.log line without arguments"

# Scripted output and status, with the call's arguments.
sbx_fake_script wpa_cli 'if [[ $1 == -i && $3 == status ]]; then echo "wpa_state=COMPLETED"; exit 0; fi
echo "FAIL"; exit 4'
sbx_assert_eq "wpa_state=COMPLETED" "$(wpa_cli -i wlan0 status)" "scripted output"
rc=0; out=$(wpa_cli -i wlan0 scan) || rc=$?
sbx_assert_eq "4 FAIL" "$rc $out" "scripted failure"
sbx_assert_eq $'-i wlan0 status\n-i wlan0 scan' "$(sbx_fake_calls wpa_cli)" "scripted calls still recorded"
# Through the shell and a pipe, as the programs run them.
sbx_fake_script lsusb 'echo "Bus 001 Device 003: ID 0bda:c820 Realtek Semiconductor Corp."'
sbx_assert_contains "$(sh -c 'lsusb | grep 0bda:c820')" "0bda:c820" "lsusb through a pipe"

# Concurrent callers keep whole lines.
for i in $(seq 1 20); do gpioctl setled 0 "$i" & done
wait
sbx_assert_eq 22 "$(sbx_fake_calls gpioctl | grep -c '^setled [01]* *[0-9]*$')" "concurrent lines"

# Daemon fakes: -B returns at once and leaves a daemon; "&" keeps one running.
sh -c 'wpa_supplicant -B -D nl80211 -i wlan0 -c /tmp/wpa_supplicant.conf'
sh -c 'hostapd /etc/bsd_hostapd.conf &'
sh -c 'wpa_supplicant -D nl80211 -i wlan0 -c /tmp/other.conf &'
sbx_wait_for 3 pgrep -f 'hostapd /etc/bsd_hostapd.conf' >/dev/null || sbx_fail "hostapd not running"
sbx_assert_eq 2 "$(pgrep -c -f 'wpa_supplicant -')" "wpa_supplicant daemons"
sbx_assert_eq 2 "$(pgrep -c -x wpa_supplicant)" "wpa_supplicant by process name"
# SIGINT works although "&" in a shell leaves it ignored.
kill -INT "$(pgrep -x hostapd)"
sbx_wait_for 3 sh -c '! pgrep -x hostapd' >/dev/null || sbx_fail "hostapd survived SIGINT"
killall wpa_supplicant
sbx_wait_for 3 sh -c '! pgrep -x wpa_supplicant' >/dev/null || sbx_fail "wpa_supplicant survived killall"
sbx_assert_eq 2 "$(sbx_fake_calls wpa_supplicant | wc -l)" "wpa_supplicant calls"

# A script can make a daemon fail to start.
sbx_fake_script hostapd 'echo "could not open config" >&2; exit 1'
if hostapd /etc/bsd_hostapd.conf 2>/dev/null; then sbx_fail "scripted hostapd failure"; fi
pgrep -x hostapd >/dev/null && sbx_fail "failed hostapd left a process"

sbx_fake_reset gpioctl
sbx_assert_eq "" "$(sbx_fake_calls gpioctl)" "reset"
echo "fakes: ok"
