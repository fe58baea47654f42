# shellcheck shell=sh
# The stand-ins replaced by the device's own: a relay of the platform serves
# /tmp/cmdrelay, and the settings tool is the platform's.
set -u
# shellcheck source=tests/package/check.sh
. /root/t/check.sh

install_v1
mkdir -p /opt/vendor
cp "$BIN/cmdrelay" /opt/vendor/relayd
printf '#!/bin/sh\nexec %s "$@"\n' "$BIN/nvram" >/opt/vendor/nvram
chmod 755 /opt/vendor/nvram
cat >>/etc/default/devmgmt <<'CONF'
RELAY=
NVRAM_TOOL=/opt/vendor/nvram
CONF

# Without the platform's relay the start reports it and starts the daemons anyway.
echo RELAY_WAIT=1 >>/etc/default/devmgmt
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 && fail "start without any relay passed"
grep -q 'no command relay at /tmp/cmdrelay' /tmp/start.out || fail "not reported: $(cat /tmp/start.out)"
DAEMONS="linkmgr wlanmgr mediamon diskmon appwatch" all_running || fail "daemons not started: $(our_procs)"
/etc/init.d/devmgmt stop >/dev/null 2>&1 || fail "stop"
ok "no relay: reported, daemons started"

# The platform's relay up first, as its own start-up would have it.
(cd / && setsid /opt/vendor/relayd </dev/null >/dev/null 2>&1 &)
wait_for 10 test -S /tmp/cmdrelay || fail "the platform's relay did not start"
relay=$(cat /proc/[0-9]*/stat 2>/dev/null | awk '$2 == "(relayd)" { print $1 }')
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "start"; }
[ ! -e /tmp/apps/cmdrelay ] || fail "the stand-in relay is in /tmp/apps"
[ "$(readlink /tmp/apps/nvram)" = /opt/vendor/nvram ] || fail "/tmp/apps/nvram is not the platform's tool"
[ -z "$(pid_of cmdrelay)" ] || fail "the stand-in relay runs"
DAEMONS="linkmgr wlanmgr mediamon diskmon appwatch" all_running || fail "not every daemon runs: $(our_procs)"
/etc/init.d/devmgmt stop >/tmp/stop.out 2>&1 || { cat /tmp/stop.out; fail "stop"; }
[ -d "/proc/$relay" ] || fail "stop ended the platform's relay"
[ -S /tmp/cmdrelay ] || fail "stop removed the platform's relay socket"
[ "$(readlink /tmp/apps/nvram 2>/dev/null)" != /opt/vendor/nvram ] || fail "link to the platform's tool left"
ok "the platform's relay and settings tool are used and left alone"
