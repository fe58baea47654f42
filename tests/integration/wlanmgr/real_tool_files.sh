#!/bin/bash
# Every file wlanmgr writes, read back by the real program that uses it:
# /tmp/wpa_supplicant.conf by wpa_supplicant 2.10, /etc/bsd_hostapd.conf by
# hostapd 2.10, /etc/dnsmasq.d/wifiap.conf by dnsmasq --test. Names and keys
# hold quotes, backslashes, "#", blanks, UTF-8 and control characters; the
# tools' debug dumps (-dd -K) must show exactly the bytes configured.
# wlan0 is a veth here: wpa_supplicant stops at its nl80211 driver after
# reading the file; hostapd reads a copy with driver=wired to get as far as
# dumping the SSID and passphrase.
set -euo pipefail
. "$SANDBOX_LIB"
writer=${1:?usage: real_tool_files.sh WRITER}
here=$(dirname "$0")
dump() { python3 "$here/debug_dump.py" "$@"; }
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
supplicant=$(sbx_real_tool wpa_supplicant) || true
hostapd=$(sbx_real_tool hostapd) || true
[[ -x $supplicant && -x $hostapd ]] || sbx_fail "real wpa_supplicant and hostapd needed (scripts/deps.sh)"
out=$SBX_DIR/tool.out

# --- wpa_supplicant ----------------------------------------------------------
# The shipped template, as the supplicant first starts on it.
timeout 20 "$supplicant" -Dnl80211 -i wlan0 -c "$SANDBOX_PREFIX/etc/wpa_supplicant.conf" -dd >"$out" 2>&1 || true
sbx_assert_contains "$(<"$out")" "ctrl_interface='/tmp/run/wpa_supplicant'" "template"
if grep -q -e "^Line [0-9]*:" -e "Failed to read or parse configuration" "$out"; then
    sbx_fail "wpa_supplicant refused the template: $(grep -e '^Line' -e 'Failed to read' "$out")"
fi

# flags | name | passphrase | key_mgmt bits as the supplicant prints them | key
#   key: psk (wpa_passphrase's), raw (64 hex digits: the key itself), sae
#   (the passphrase itself) or none
utf8_32=$(printf '\xc3\xa9%.0s' {1..16})
raw=0123456789ABCDEFabcdef0123456789abcdef0123456789ABCDEF0123456789
cases=(
    "[WPA2-PSK-CCMP][ESS]|Plain|password123|0x2|psk"
    "[WPA2-PSK-CCMP][ESS]|say \"hi\"|pa\"ss#word \\x|0x2|psk"
    "[WPA2-PSK+SAE-CCMP][ESS]| lead and trail |password123|0x2|psk"
    "[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP+TKIP][ESS]|a\\\\b #c|password123|0x2|psk"
    "[WPA2-PSK-SHA256-CCMP][ESS]|sha|password123|0x100|psk"
    "[WPA2-FT/PSK-CCMP][ESS]|ft|password123|0x40|psk"
    "[WPA2-SAE-CCMP][ESS]|wpa3|sae \"pass\" #1|0x400|sae"
    "[WPA2-SAE-CCMP][ESS]|wpa3 ctl|$(printf 'sae\001ctl\\')|0x400|none"
    "[ESS]|caf$(printf '\xc3\xa9') #1||0x4|none"
    "[ESS]|$(printf 'tab\there\033')|line<LF>break1|0x4|none"
    "[WPA2-PSK-CCMP-preauth][ESS]|$utf8_32|password123|0x2|psk"
    "[WPA2-PSK-CCMP][ESS]|Raw key|$raw|0x2|raw"
    "[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP+TKIP][ESS]|Raw key|$raw|0x2|raw"
    "[WPA2-PSK-CCMP][ESS]|Raw key|${raw}0|0x2|none"
)
for c in "${cases[@]}"; do
    IFS='|' read -r flags ssid pass mgmt key <<<"$c"
    pass=${pass//<LF>/$'\n'}  # read stops at a line break: the table writes it <LF>
    what="supplicant $flags [$ssid]"
    rm -f /tmp/wpa_supplicant.conf
    "$writer" supplicant "$flags" "$(hex "$ssid")" "$(hex "$pass")" || sbx_fail "$what: not written"
    timeout 20 "$supplicant" -Dnl80211 -i wlan0 -c /tmp/wpa_supplicant.conf -dd -K >"$out" 2>&1 || true
    if grep -q -e "^Line [0-9]*:" -e "Failed to read or parse configuration" "$out"; then
        cat /tmp/wpa_supplicant.conf
        sbx_fail "$what: wpa_supplicant refused the file: $(grep -e '^Line' -e 'Failed to read' "$out")"
    fi
    sbx_assert_eq "$(hex "$ssid")" "$(dump "$out" ssid)" "$what: ssid bytes read"
    sbx_assert_contains "$(<"$out")" "key_mgmt: $mgmt" "$what: key_mgmt"
    case $key in
    psk)
        want=$(wpa_passphrase "$ssid" "$pass" | sed -n 's/^[[:space:]]*psk=//p')
        sbx_assert_eq "$want" "$(dump "$out" PSK)" "$what: key read" ;;
    raw)
        sbx_assert_eq "${pass,,}" "$(dump "$out" PSK)" "$what: raw key read"
        if grep -qF -- "$pass" "$out"; then sbx_fail "$what: raw key in the supplicant's output"; fi ;;
    sae)
        sbx_assert_eq "$(hex "$pass")" "$(dump "$out" sae_password)" "$what: SAE password read" ;;
    none)
        sbx_assert_eq "" "$(dump "$out" PSK)$(dump "$out" sae_password)" "$what: no key" ;;
    esac
done

# --- hostapd -------------------------------------------------------------------
# name | passphrase | channel: the file as written must be taken by hostapd
# exactly when wlanmgr calls the settings usable, and the bytes read must be
# the bytes configured.
cases=(
    "DeviceAP|apsecret123|12"
    "Dev\"ice#AP \\x|pa\"ss#w \\rd|6"
    " lead trail | spaced pass |6"
    "caf$(printf '\xc3\xa9')|password|1"
    "$(printf 'ctl\001')|password|6"
    "$utf8_32|$(printf 'p%.0s' {1..63})|6"
    "Net||6"
    "Net|1234567|6"
    "Net|12345678|6"
    "Net|$(printf 'p%.0s' {1..64})|6"
    "Net|$raw|6"
    "Net|${raw}0|6"
    "Net|${raw:1}g|6"
    "$(printf 'n%.0s' {1..33})|password|6"
    "two<LF>lines|password|6"
)
for c in "${cases[@]}"; do
    IFS='|' read -r ssid pass channel <<<"$c"
    ssid=${ssid//<LF>/$'\n'}  # written as ssid2 (hex)
    what="hostapd [$ssid] [${#pass} characters]"
    usable=$("$writer" hostapd "$(hex "$ssid")" "$(hex "$pass")" "$channel")
    timeout 20 "$hostapd" -dd /etc/bsd_hostapd.conf >"$out" 2>&1 || true
    if grep -q "errors found in configuration file" "$out"; then taken=0; else taken=1; fi
    sbx_assert_eq "usable=$taken" "$usable" "$what: wlanmgr and hostapd agree ($(grep '^Line' "$out" || true))"
    ((taken)) || continue
    if [[ $pass =~ ^[0-9a-fA-F]{64}$ ]]; then
        # The raw key: hostapd parses it as wpa_psk (a malformed one is an
        # error above) and dumps no passphrase; the line holds it as configured.
        sbx_assert_eq "1" "$(grep -cx "wpa_psk=$pass" /etc/bsd_hostapd.conf)" "$what: wpa_psk line"
        sbx_assert_eq "0" "$(grep -c '^wpa_passphrase=' /etc/bsd_hostapd.conf)" "$what: no passphrase line"
        continue
    fi
    # A copy on the wired driver gets as far as dumping what it read.
    { cat /etc/bsd_hostapd.conf; echo driver=wired; } >/tmp/hostapd-wired.conf
    "$hostapd" -dd -K /tmp/hostapd-wired.conf >"$out" 2>&1 &
    ap=$!
    sbx_wait_for 20 grep -q "PSK (ASCII passphrase) - hexdump_ascii" "$out" ||
        { kill "$ap" 2>/dev/null; sbx_fail "$what: hostapd did not get to its keys: $(tail -n 5 "$out")"; }
    kill "$ap" 2>/dev/null || true
    wait "$ap" 2>/dev/null || true
    sbx_assert_eq "$(hex "$ssid")" "$(dump "$out" SSID)" "$what: SSID bytes read"
    sbx_assert_eq "$(hex "$pass")" "$(dump "$out" "PSK (ASCII passphrase)")" "$what: passphrase read"
done

# --- dnsmasq -----------------------------------------------------------------------
mkdir -p /etc/dnsmasq.d
for gw in "" 10.9.0.1 "10.9.0.1 # x"; do
    if [[ -n $gw ]]; then /tmp/apps/nvram set "wifi_static_gw=$gw" >/dev/null; fi
    "$writer" dnsmasq >/dev/null
    check=$(dnsmasq --test -C /etc/dnsmasq.d/wifiap.conf 2>&1) || sbx_fail "dnsmasq refused the file ($gw): $check"
    sbx_assert_contains "$check" "syntax check OK" "dnsmasq ($gw)"
done
echo PASS
