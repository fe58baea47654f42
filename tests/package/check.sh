# shellcheck shell=sh
# Shared by the scenarios (POSIX sh, run inside the throwaway root).
BIN=/usr/lib/devmgmt/bin
DAEMONS="cmdrelay linkmgr wlanmgr mediamon diskmon appwatch"

fail() {
    echo "FAIL: $*"
    exit 1
}
ok() { echo "ok: $*"; }

# wait_for SECONDS COMMAND...: polls for a state; a busy machine gets 30 s more.
wait_for() {
    n=$((($1 + 30) * 10))
    shift
    until "$@" >/dev/null 2>&1; do
        n=$((n - 1))
        [ "$n" -gt 0 ] || return 1
        sleep 0.1
    done
}

# "PID PROGRAM" of every process running one of the package's programs.
our_procs() {
    for d in /proc/[0-9]*; do
        case $(readlink "$d/exe" 2>/dev/null) in
        "$BIN"/*) echo "${d#/proc/} $(readlink "$d/exe")" ;;
        esac
    done
}

pid_of() {
    our_procs | while read -r pid exe; do
        case $exe in "$BIN/$1" | "$BIN/$1 (deleted)") echo "$pid" ;; esac
    done
}

all_running() {
    for p in $DAEMONS; do [ -n "$(pid_of "$p")" ] || return 1; done
}

install_v1() {
    dpkg -i /root/debs/v1.deb >/tmp/dpkg.out 2>&1 || {
        cat /tmp/dpkg.out
        fail "dpkg -i v1"
    }
}

# Nothing of a stopped start-up is left: processes, socket, pid files, links.
assert_nothing_left() {
    left=$(our_procs)
    [ -z "$left" ] || fail "$1: still running: $left"
    for f in /tmp/cmdrelay /run/devmgmt /tmp/pidlog.txt /tmp/wlanmgr_pid; do
        if [ -e "$f" ] || [ -L "$f" ]; then fail "$1: $f left behind"; fi
    done
    for p in $DAEMONS nvram dhcpwatch dispcheck screencap; do
        [ ! -L "/tmp/apps/$p" ] || fail "$1: /tmp/apps/$p left behind"
    done
}
