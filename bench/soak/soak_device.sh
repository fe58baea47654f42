#!/usr/bin/env bash
# Inside devsandbox: bring up an online device with every daemon, then drive
# link changes and sample the daemons (soak_drive.py).
#   soak_device.sh CHANGES OUT_DIR [SAMPLE_EVERY] [SEED] [SECONDS]
# The device: wired (eth0) and 3G (ppp0) by DHCP with the platform's clients,
# Wi-Fi (wlan0) a station that wlanmgr joins (its own DHCP client), the fake
# supplicant serving its control socket; cmdrelay, linkmgr, wlanmgr, mediamon,
# diskmon and appwatch (its five sibling programs as sleeping stand-ins).
# Writes OUT_DIR/samples.csv and OUT_DIR/changes.csv; status 1 when a change
# did not settle or a daemon died.
# The fake tools' scripts below expand when the tools source them.
# shellcheck disable=SC2016
set -euo pipefail
# shellcheck disable=SC1090,SC1091
. "$SANDBOX_LIB"
# shellcheck disable=SC1091
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"
changes=${1:?usage: soak_device.sh CHANGES OUT_DIR [SAMPLE_EVERY] [SEED]}
out=${2:?usage: soak_device.sh CHANGES OUT_DIR [SAMPLE_EVERY] [SEED]}
every=${3:-0}
seed=${4:-1}
seconds=${5:-0}
mkdir -p "$out"

nv set wired_connect_type=1 >/dev/null
nv set wire1_enable=1 >/dev/null
nv set pppd_linkup=1 >/dev/null
nv set wifi_ssid=Bluecrest-test >/dev/null
nv set wifi_passwd=password123 >/dev/null
printf 'ctrl_interface=/tmp/run/wpa_supplicant\n' >/etc/wpa_supplicant.conf

uplink_dhcp eth0
uplink_dhcp ppp0
sbx_dhcp_server wlan0
# The supplicant as it reports itself joined, on its control socket (wlanmgr
# and the relay ask there) and through wpa_cli; the driver rewrites both
# answers on each Wi-Fi join and loss. It sleeps on a FIFO, starting nothing;
# the FIFO is kept out of /run/fakes, whose files --keep copies (a FIFO there
# blocks that copy).
mkfifo /run/soak-supplicant.fifo
sbx_wpa_ctrl_reply STATUS $'bssid=02:00:00:00:02:01\nssid=Bluecrest-test\nwpa_state=COMPLETED\n'
sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid
python3 "$WPA_CTRL_SERVER" </dev/null >/dev/null 2>&1 &
exec {q}<>/run/soak-supplicant.fifo
while :; do read -r -t 86400 -u "$q" _ || true; done'
sbx_fake_script wpa_cli '
case " $* " in
*" status "*) cat /run/fakes/wpa_ctrl.STATUS ;;
*" scan_r "*) printf "bssid / frequency / signal level / flags / ssid\n"
              printf "02:00:00:00:02:01\t2437\t-41\t[WPA2-PSK-CCMP][ESS]\tBluecrest-test\n" ;;
*" term "*) [[ -f /run/fakes/supplicant.pid ]] && kill "$(</run/fakes/supplicant.pid)"
            rm -f /run/fakes/supplicant.pid ;;
esac'
sbx_fake_script lsusb 'echo "Bus 001 Device 003: ID 0bda:c820 Realtek Semiconductor Corp. 802.11ac NIC"'
for n in linksel reachmon uiserv taskctl coreapp portctl; do
    printf '#!/bin/sh\nwhile :; do sleep 100000; done\n' >"/tmp/apps/$n"
    chmod 755 "/tmp/apps/$n"
    sbx_start_daemon "$n" "/tmp/apps/$n"
done
sbx_start_daemon cmdrelay /tmp/apps/cmdrelay
sbx_wait_for 5 test -S /tmp/cmdrelay || sbx_fail "no relay socket"
sbx_start_daemon linkmgr /tmp/apps/linkmgr
for d in wlanmgr mediamon diskmon appwatch; do sbx_start_daemon "$d" "/tmp/apps/$d"; done
expect_within 30 "wired chosen" policy_is 0
expect_within 10 "default route via eth0" default_dev_is eth0
# wlanmgr's first cycles start the supplicant and then its DHCP client.
wifi_client() { pgrep -f "udhcpc -i wlan0" >/dev/null; }
expect_within 60 "Wi-Fi DHCP client started by wlanmgr" wifi_client
# From its 13th cycle (10 s each) on, wlanmgr sleeps on a settings watch it
# opens then and keeps: the descriptor counts are steady only from there.
wlan_watching() { [[ $(find "/proc/$(sbx_daemon_pid wlanmgr)/fd" -lname 'anon_inode:inotify') ]]; }
expect_within 150 "wlanmgr's settings watch" wlan_watching

daemons=cmdrelay,linkmgr,wlanmgr,mediamon,diskmon,appwatch
pids=
for d in ${daemons//,/ }; do pids+="${pids:+,}$d=$(sbx_daemon_pid "$d")"; done
python3 "$SANDBOX_SRC/bench/soak/soak_drive.py" --changes "$changes" --out "$out" \
    --every "$every" --seed "$seed" --seconds "$seconds" --pids "$pids" || sbx_fail "soak: see $out"
