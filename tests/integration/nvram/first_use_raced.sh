#!/bin/bash
# A non-root user (uid 65534) re-creates /tmp/nvram in a loop, as a
# directory, a link or a file, while root's first uses of the store after a
# reboot run, two root processes at a time. Every root run succeeds with the
# committed settings, the store's directory ends root's and private, and each
# reboot sets aside at most one planted thing.
set -euo pipefail
. "$SANDBOX_LIB"

nvram=/tmp/apps/nvram

"$nvram" set wifi_ssid=home
"$nvram" commit

# The user's program, where the user can read it (the checkout may not be).
work=$(mktemp -d /tmp/planter.XXXXXX)
chmod 755 "$work"
install -m 644 "$SANDBOX_SRC/tests/integration/nvram/planter.py" "$work/planter.py"
stop=$work/stop
sbx_start_daemon planter setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    python3 "$work/planter.py" /tmp/nvram "$stop" 120 50000000
trap 'touch "$stop"; sbx_stop_daemon planter' EXIT

planted() {
    local owner
    owner=$(stat -c %u /tmp/nvram 2>/dev/null) && [[ $owner == 65534 ]]
}
# A glob, not find: find fails on a name the planter removes while it looks.
asides() {
    local n=0 f
    for f in /tmp/nvram.untrusted-*; do
        if [[ -e $f || -L $f ]]; then n=$((n + 1)); fi
    done
    echo "$n"
}

for boot in 1 2 3 4 5 6 7 8 9 10; do
    # Reboot: root's directory goes; the user's planting takes the name.
    if [[ -d /tmp/nvram && ! -L /tmp/nvram && $(stat -c %u /tmp/nvram) == 0 ]]; then
        mv /tmp/nvram "/tmp/old-running-$boot"
        rm -rf "/tmp/old-running-$boot"
    fi
    sbx_wait_for 10 planted || sbx_fail "boot $boot: the user planted nothing"
    before=$(asides)

    "$nvram" get wifi_ssid >"$work/get.out" 2>"$work/get.err" &
    getter=$!
    rc=0
    "$nvram" set "wifi_passwd=secret$boot" 2>"$work/set.err" || rc=$?
    sbx_assert_eq 0 "$rc" "boot $boot: set ($(cat "$work/set.err"))"
    rc=0
    wait "$getter" || rc=$?
    sbx_assert_eq 0 "$rc" "boot $boot: get ($(cat "$work/get.err"))"
    sbx_assert_eq home "$(cat "$work/get.out")" "boot $boot: committed value"
    sbx_assert_eq "secret$boot" "$("$nvram" get wifi_passwd)" "boot $boot: value set"
    sbx_assert_eq "directory 0 700" "$(stat -c '%F %u %a' /tmp/nvram)" "boot $boot: store directory"
    after=$(asides)
    ((after - before <= 1)) || sbx_fail "boot $boot: $((after - before)) things set aside"
done

touch "$stop"
sbx_stop_daemon planter
trap - EXIT
# What was set aside stays the user's, untouched by root.
for aside in /tmp/nvram.untrusted-*; do
    [[ -e $aside || -L $aside ]] || continue
    sbx_assert_eq 65534 "$(stat -c %u "$aside")" "owner of $aside"
done
if grep -rqs secret /tmp/nvram.untrusted-*/; then
    sbx_fail "the passphrase reached the user's files"
fi
[[ ! -e /etc/victimdir ]] || sbx_fail "/etc/victimdir was created"
echo PASS
