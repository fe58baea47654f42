#!/bin/bash
# The installed nvram tool on the simulated device: runs from /tmp/apps with
# the installed libnvram, keeps its files private, survives a reboot through
# commit, and reports a broken persistent copy to syslog as user.err.
set -euo pipefail
. "$SANDBOX_LIB"

nvram=/tmp/apps/nvram
reboot_store() { rm -rf /tmp/nvram; }

"$nvram" set wifi_ssid=home
sbx_assert_eq "home" "$("$nvram" get wifi_ssid)" "value"
"$nvram" commit
"$nvram" set cur_net_policy=1 # status: not committed, lost at reboot
sbx_assert_eq "700 600" "$(stat -c %a /etc/nvram /etc/nvram/nvram.db | xargs)" "modes"

reboot_store
sbx_assert_eq "wifi_ssid=home" "$("$nvram" show)" "store after reboot"

echo "not a database" >/etc/nvram/nvram.db
reboot_store
rc=0
err=$("$nvram" get wifi_ssid 2>&1) || rc=$?
sbx_assert_eq 1 "$rc" "get on an empty store"
sbx_assert_contains "$err" "is broken" "stderr"
sbx_wait_syslog 5 "nvram: persistent copy /etc/nvram/nvram.db is broken" ||
    sbx_fail "no syslog report of the broken copy"
sbx_assert_contains "$(sbx_syslog)" "user.err" "syslog priority"
sbx_assert_eq "not a database" "$(cat /etc/nvram/nvram.db.broken-*)" "copy set aside"
echo PASS
