# shellcheck shell=sh
# start, status, stop, restart of /etc/init.d/devmgmt; argument "busybox": the
# shell and the tools the start-up calls are BusyBox's, as under BusyBox init.
set -u
# shellcheck source=tests/package/check.sh
. /root/t/check.sh

install_v1
if [ "${1:-}" = busybox ]; then
    ln -sf /bin/busybox /usr/bin/sh
    for a in stat readlink mktemp mv ln rmdir sleep head logger setsid chmod mkdir rm id tr \
        sed cat kill ls awk; do
        ln -s /bin/busybox "/usr/local/bin/$a"
    done
    [ "$(readlink -f /usr/bin/sh)" = /usr/bin/busybox ] || [ "$(readlink -f /usr/bin/sh)" = /bin/busybox ] ||
        fail "sh is not busybox"
fi

/etc/init.d/devmgmt status >/dev/null
[ $? -eq 3 ] || fail "status before start is not 3 (not running)"
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "start"; }
/etc/init.d/devmgmt status >/tmp/status.out || { cat /tmp/status.out; fail "status after start"; }
[ "$(stat -c '%u %a %F' /tmp/apps)" = "0 755 directory" ] || fail "/tmp/apps: $(stat -c '%u %a %F' /tmp/apps)"
for f in "$BIN"/*; do
    [ "$(readlink "/tmp/apps/${f##*/}")" = "$f" ] || fail "/tmp/apps/${f##*/} does not lead to $f"
done
[ "$(stat -c '%u %F' /tmp/cmdrelay)" = "0 socket" ] || fail "no relay socket"
for p in $DAEMONS; do
    [ "$(cat "/run/devmgmt/$p.pid")" = "$(pid_of "$p")" ] || fail "pid file of $p"
    # Started from /tmp/apps, as appwatch restarts them.
    tr '\0' ' ' <"/proc/$(pid_of "$p")/cmdline" | grep -q "^/tmp/apps/$p " ||
        fail "$p not started from /tmp/apps"
done
# The relay is up before the daemons that send to it.
started() { cut -d' ' -f22 "/proc/$(pid_of "$1")/stat"; }
[ "$(started cmdrelay)" -le "$(started linkmgr)" ] || fail "linkmgr started before the relay"
# Others cannot tell: refused rather than a wrong "not running".
setpriv --reuid 65534 --regid 65534 --clear-groups /etc/init.d/devmgmt status >/dev/null 2>&1
[ $? -eq 4 ] || fail "status as another user is not 4 (insufficient privilege)"
ok "start: /tmp/apps, relay socket, every daemon from /tmp/apps, pid files"

before=$(our_procs | sort)
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "second start"; }
[ "$(our_procs | sort)" = "$before" ] || fail "a second start changed the processes"
ok "a second start starts nothing more"

# A daemon appwatch restarted has no pid file: stop still ends it.
old=$(pid_of wlanmgr)
kill -9 "$old"
restarted() { p=$(pid_of wlanmgr); [ -n "$p" ] && [ "$p" != "$old" ]; }
wait_for 30 restarted || fail "appwatch did not restart wlanmgr"
# A sibling program of the device in /tmp/apps stays.
printf '#!/bin/sh\n' >/tmp/apps/uiserv
/etc/init.d/devmgmt stop >/tmp/stop.out 2>&1 || { cat /tmp/stop.out; fail "stop"; }
assert_nothing_left "stop"
[ -f /tmp/apps/uiserv ] || fail "stop removed another program's file from /tmp/apps"
/etc/init.d/devmgmt status >/dev/null
[ $? -eq 3 ] || fail "status after stop is not 3 (not running)"
rm -rf /tmp/apps
ok "stop ends restarted daemons too and leaves nothing behind"

/etc/init.d/devmgmt start >/dev/null 2>&1 || fail "start again"
/etc/init.d/devmgmt restart >/tmp/restart.out 2>&1 || { cat /tmp/restart.out; fail "restart"; }
all_running || fail "restart: $(our_procs)"
/etc/init.d/devmgmt stop >/dev/null 2>&1 || fail "stop after restart"
assert_nothing_left "stop after restart"
[ ! -e /tmp/apps ] || fail "stop left an empty /tmp/apps"
ok "restart, then stop"
