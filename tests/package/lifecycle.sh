# shellcheck shell=sh
# Install, upgrade, remove and purge: what starts, what is kept, what goes.
set -u
# shellcheck source=tests/package/check.sh
. /root/t/check.sh

install_v1
[ -z "$(our_procs)" ] || fail "install started $(our_procs)"
[ ! -e /tmp/apps ] || fail "install made /tmp/apps"
ls /etc/rc2.d/S*devmgmt >/dev/null 2>&1 || fail "not registered with update-rc.d"
[ -L /etc/systemd/system/multi-user.target.wants/devmgmt.service ] || fail "unit not enabled"
conffiles=$(dpkg-query -W -f='${Conffiles}' devmgmt)
for f in /etc/default/devmgmt /etc/init.d/devmgmt /etc/wpa_supplicant.conf; do
    case $conffiles in *"$f "*) ;; *) fail "$f is not a conffile" ;; esac
done
ok "installed, nothing started"

# Saved settings and an integrator's edit, then an upgrade while running.
{ "$BIN/nvram" set wifi_ssid=home && "$BIN/nvram" commit; } || fail "commit"
echo 'STOP_WAIT=20' >>/etc/default/devmgmt
edited=$(md5sum /etc/default/devmgmt)
saved=$(md5sum /etc/nvram/nvram.db)
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "start"; }
dpkg -i /root/debs/v2.deb >/tmp/dpkg.out 2>&1 || { cat /tmp/dpkg.out; fail "dpkg -i v2"; }
[ "$(dpkg-query -W -f='${Version}' devmgmt)" != 1.0.0 ] || fail "still the old version"
[ "$(md5sum /etc/default/devmgmt)" = "$edited" ] || fail "upgrade lost the edited conffile"
[ "$(md5sum /etc/nvram/nvram.db)" = "$saved" ] || fail "upgrade changed the saved settings"
all_running || fail "upgrade stopped a daemon: $(our_procs)"
ok "upgrade kept settings, edit and daemons"

# The old programs' files are gone: stop still finds them.
/etc/init.d/devmgmt stop >/tmp/stop.out 2>&1 || { cat /tmp/stop.out; fail "stop"; }
assert_nothing_left "stop after upgrade"
rm -rf /tmp/nvram # a reboot
[ "$($BIN/nvram get wifi_ssid)" = home ] || fail "saved setting lost after upgrade"
ok "stop after upgrade, settings survive a reboot"

# invoke-rc.d blocks every action where it finds no init system, unless a
# policy allows it: as on a device whose integrator allows it.
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "start v2"; }
printf '#!/bin/sh\nexit 0\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
dpkg -r devmgmt >/tmp/dpkg.out 2>&1 || { cat /tmp/dpkg.out; fail "dpkg -r"; }
assert_nothing_left "remove"
[ ! -e $BIN/linkmgr ] || fail "programs left after remove"
[ "$(md5sum /etc/nvram/nvram.db)" = "$saved" ] || fail "remove changed the saved settings"
[ "$(md5sum /etc/default/devmgmt)" = "$edited" ] || fail "remove lost the edited conffile"
ok "remove stopped the daemons, kept settings and conffiles"

dpkg -P devmgmt >/tmp/dpkg.out 2>&1 || { cat /tmp/dpkg.out; fail "dpkg -P"; }
for f in /etc/nvram /etc/default/devmgmt /etc/init.d/devmgmt /etc/wpa_supplicant.conf \
    /etc/systemd/system/multi-user.target.wants/devmgmt.service; do
    if [ -e "$f" ] || [ -L "$f" ]; then fail "purge left $f"; fi
done
! ls /etc/rc*.d/*devmgmt >/dev/null 2>&1 || fail "purge left rc links"
! dpkg-query -W devmgmt >/dev/null 2>&1 || fail "purge left the package known to dpkg"
ok "purge removed settings, conffiles and registration"
