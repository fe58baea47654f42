#!/bin/bash
# Uplinks: addresses, reachability, carrier cut and restore as the device's
# programs see it (IFF_RUNNING / LOWER_UP).
set -euo pipefail
. "$SANDBOX_LIB"

n=0
for up in eth0 wlan0 usb0 ppp0; do
    n=$((n + 1))
    gw=$(sbx_upstream_addr "$up")
    sbx_assert_eq "10.0.$n.1" "$gw" "$up upstream address"
    sbx_assert_contains "$(sbx_up "$up" ip -o addr show dev "dev-$up")" "10.0.$n.1/24" "up-$up address"
    sbx_assert_contains "$(ip -o link show "$up")" "link/ether 02:00:00:00:0$n:02" "$up MAC"
    sbx_has_carrier "$up" || sbx_fail "$up has no carrier at start"

    ip addr add "10.0.$n.2/24" dev "$up"
    ping -c1 -W2 "$gw" >/dev/null || sbx_fail "no ping over $up"

    sbx_cut "$up"
    flags=$(ip link show "$up")
    sbx_assert_contains "$flags" NO-CARRIER "$up after cut"
    sbx_assert_not_contains "$flags" LOWER_UP "$up after cut"
    [[ $(<"/sys/class/net/$up/operstate") == down ]] || sbx_fail "$up operstate not down"
    if [[ $up == eth0 ]] && ping -c1 -W0.5 "$gw" >/dev/null 2>&1; then sbx_fail "ping over cut $up"; fi

    sbx_restore "$up"
    flags=$(ip link show "$up")
    sbx_assert_contains "$flags" LOWER_UP "$up after restore"
    sbx_assert_not_contains "$flags" NO-CARRIER "$up after restore"
    sbx_wait_for 5 ping -c1 -W1 "$gw" >/dev/null || sbx_fail "no ping over restored $up"
done

# Cutting one uplink leaves the others alone.
sbx_cut wlan0
for up in eth0 usb0 ppp0; do sbx_has_carrier "$up" || sbx_fail "$up lost carrier with wlan0"; done
sbx_restore wlan0
echo "uplinks: ok"
