# shellcheck shell=sh
# Another user's thing at /tmp/apps before the start-up: set aside, never
# followed or run; /tmp/apps becomes root's own.
set -u
# shellcheck source=tests/package/check.sh
. /root/t/check.sh

install_v1
as_user() { setpriv --reuid 65534 --regid 65534 --clear-groups -- "$@"; }
mkdir -p /srv/victim
# What a planted linkmgr would do if it were ever run.
bait='#!/bin/sh
touch /tmp/bait-ran
'

for case in user-dir symlink-to-dir file; do
    rm -rf /tmp/apps /tmp/apps.untrusted-* /tmp/bait-ran
    case $case in
    user-dir)
        as_user mkdir -m 0777 /tmp/apps
        as_user sh -c "printf '%s' '$bait' >/tmp/apps/linkmgr && chmod 755 /tmp/apps/linkmgr"
        ;;
    symlink-to-dir) as_user ln -s /srv/victim /tmp/apps ;;
    file) as_user sh -c 'echo planted >/tmp/apps' ;;
    esac
    /etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "$case: start"; }
    [ "$(stat -c '%u %a %F' /tmp/apps)" = "0 755 directory" ] || fail "$case: /tmp/apps not root's own"
    [ -z "$(ls -A /srv/victim)" ] || fail "$case: wrote through the link: $(ls /srv/victim)"
    set -- /tmp/apps.untrusted-*/apps
    [ -e "$1" ] || [ -L "$1" ] || fail "$case: planted thing not set aside"
    [ "$(stat -c %u "$1")" = 65534 ] || fail "$case: set aside something else"
    grep -q 'was not root.s own directory; set aside in /tmp/apps.untrusted-' /tmp/start.out ||
        fail "$case: not reported"
    all_running || fail "$case: $(our_procs)"
    /etc/init.d/devmgmt stop >/tmp/stop.out 2>&1 || { cat /tmp/stop.out; fail "$case: stop"; }
    assert_nothing_left "$case"
    [ ! -e /tmp/bait-ran ] || fail "$case: the planted program ran"
    ok "$case: set aside, /tmp/apps root's own"
done

# Root's own directory left open to all: kept, but closed before links go in.
rm -rf /tmp/apps /tmp/apps.untrusted-*
mkdir -m 1777 /tmp/apps
/etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "open dir: start"; }
[ "$(stat -c '%u %a' /tmp/apps)" = "0 755" ] || fail "open dir: /tmp/apps left $(stat -c %a /tmp/apps)"
set -- /tmp/apps.untrusted-*
[ ! -e "$1" ] || fail "open dir: root's own directory set aside"
/etc/init.d/devmgmt stop >/dev/null 2>&1 || fail "open dir: stop"
ok "root's open /tmp/apps closed to others"
