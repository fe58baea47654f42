# Helpers of the wlanmgr integration tests (sourced after lib.sh).
#
# wlanmgr finds wpa_supplicant, hostapd and "udhcpc -i wlan0" by searching
# every process's command line, so nothing these tests start may carry those
# texts in its arguments (no cat/grep/pgrep of such names): files are read
# with bash built-ins and processes are looked up here the same way.

nv() { /tmp/apps/nvram "$@"; }

# Recorded argument lines of a fake tool.
calls() {
    local f=$SBX_FAKES/$1.calls
    [[ -f $f ]] && printf '%s\n' "$(<"$f")"
    return 0
}

# Number of recorded calls of a fake tool whose arguments contain TEXT.
call_count() {
    local n=0 line
    while IFS= read -r line; do [[ $line == *"$2"* ]] && n=$((n + 1)); done < <(calls "$1")
    echo "$n"
}

# Status 0 when a process has TEXT in its command line (arguments joined by blanks).
running() {
    local f c
    for f in /proc/[0-9]*/cmdline; do
        c=$(tr '\0' ' ' 2>/dev/null <"$f") || continue
        [[ $c == *"$1"* ]] && return 0
    done
    return 1
}
not_running() { ! running "$1"; }

setting_is() { [[ $(nv get "$1" 2>/dev/null) == "$2" ]]; }
file_has() { [[ -f $1 && $(<"$1") == *"$2"* ]]; }
calls_reach() { (($(call_count "$1" "$2") >= $3)); }

# A station with a passphrase and a supplicant template naming its control directory.
station_defaults() {
    nv set print_log_en=1 >/dev/null
    nv set wifi_passwd=password123 >/dev/null
    printf 'ctrl_interface=/tmp/run/wpa_supplicant\n' >/etc/wpa_supplicant.conf
}
