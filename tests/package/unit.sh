# shellcheck shell=sh
# The systemd unit, offline (no systemd runs here): it loads without
# complaint and runs the start-up the package ships.
set -u
# shellcheck source=tests/package/check.sh
. /root/t/check.sh

install_v1
unit=/lib/systemd/system/devmgmt.service
out=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify complains: $out"
for key in ExecStart ExecStop; do
    cmd=$(sed -n "s/^$key=//p" "$unit")
    [ -x "${cmd%% *}" ] || fail "$key runs ${cmd%% *}, which is not installed"
done
ok "unit verified, its commands installed"
