#!/bin/bash
# A non-root user (uid 65534) plants links and files at wlanmgr's /tmp paths
# before it starts: the pid file must never land in the link's target or in
# the user's directory, and the supplicant template must never be written
# through the link or into the user's file.
set -euo pipefail
. "$SANDBOX_LIB"
. "$(dirname "$0")/common.sh"

as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
owner_mode_type() { stat -c '%u %a %F' "$1"; }

nv set print_log_en=1 >/dev/null
nv set wifi_enable=1 >/dev/null
cp "$SANDBOX_PREFIX/etc/wpa_supplicant.conf" /etc/wpa_supplicant.conf
template=$(</etc/wpa_supplicant.conf)
sbx_fake_script wpa_supplicant 'echo $$ >/run/fakes/supplicant.pid'
mkdir -m 700 /etc/victimdir
printf 'root only\n' >/etc/victim.conf
chmod 600 /etc/victim.conf

# Round 1: links.
as_user ln -s /etc/victimdir /tmp/wlanmgr_pid
as_user ln -s /etc/victim.conf /tmp/wpa_supplicant.conf
sbx_start_daemon wlanmgr /tmp/apps/wlanmgr
pid=$(sbx_daemon_pid wlanmgr)
sbx_wait_for 5 test -f /tmp/wlanmgr_pid/pid || sbx_fail "no pid file"
sbx_assert_eq "0 755 directory" "$(owner_mode_type /tmp/wlanmgr_pid)" "pid directory"
sbx_assert_eq "$pid" "$(</tmp/wlanmgr_pid/pid)" "pid file"
sbx_assert_eq "" "$(ls -A /etc/victimdir)" "the link's target directory"
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 1 || sbx_fail "supplicant not started"
sbx_assert_eq "root only" "$(</etc/victim.conf)" "the link's target file"
sbx_assert_eq "0 600 regular file" "$(owner_mode_type /tmp/wpa_supplicant.conf)" "supplicant file"
sbx_assert_eq "$template" "$(</tmp/wpa_supplicant.conf)" "supplicant file contents"

# Round 2: the user's own directory and file.
sbx_stop_daemon wlanmgr
kill "$(</run/fakes/supplicant.pid)"
sbx_wait_for 10 not_running "wpa_supplicant -Dnl80211" || sbx_fail "supplicant kept"
rm -rf /tmp/wlanmgr_pid /tmp/wpa_supplicant.conf
as_user mkdir -m 755 /tmp/wlanmgr_pid
as_user touch /tmp/wlanmgr_pid/pid
as_user sh -c 'echo ctrl_interface=/tmp/elsewhere >/tmp/wpa_supplicant.conf; chmod 666 /tmp/wpa_supplicant.conf'
sbx_start_daemon wlanmgr2 /tmp/apps/wlanmgr
pid=$(sbx_daemon_pid wlanmgr2)
sbx_wait_for 5 file_has /tmp/wlanmgr_pid/pid "$pid" || sbx_fail "no pid file in a fresh directory"
sbx_assert_eq "0 755 directory" "$(owner_mode_type /tmp/wlanmgr_pid)" "fresh pid directory"
# Both rounds' plants are kept aside, each in a root-only directory of its own.
aside=
for a in /tmp/wlanmgr_pid.*/old; do
    sbx_assert_eq "0 700" "$(stat -c '%u %a' "${a%/old}")" "set-aside directory"
    [[ -L $a ]] && sbx_assert_eq /etc/victimdir "$(readlink "$a")" "the link, set aside"
    [[ -d $a && ! -L $a ]] && aside=$a
done
[[ -n $aside ]] || sbx_fail "the user's directory was not set aside"
sbx_assert_eq "65534 755 directory" "$(owner_mode_type "$aside")" "the user's directory, set aside"
sbx_assert_eq "" "$(<"$aside/pid")" "the user's pid file"
sbx_wait_for 15 calls_reach wpa_supplicant "-Dnl80211" 2 || sbx_fail "supplicant not started again"
sbx_assert_eq "0 600 regular file" "$(owner_mode_type /tmp/wpa_supplicant.conf)" "supplicant file replaced"
sbx_assert_eq "$template" "$(</tmp/wpa_supplicant.conf)" "supplicant file contents"
echo PASS
