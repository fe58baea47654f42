#!/bin/bash
# Runs devsandbox from the host and checks the host afterwards: writes inside
# never reach the host's /etc, /var, /usr, /tmp; a failing, a SIGTERMed and a
# SIGKILLed sandbox leave no namespaces, mounts, links or processes behind;
# --keep saves the logs. Usage: host_cleanup.sh PATH/TO/devsandbox
set -euo pipefail

SANDBOX=${1:?usage: host_cleanup.sh PATH/TO/devsandbox}
work=$(mktemp -d /tmp/sbx-hosttest.XXXXXX)
token=sbxhost$$x$RANDOM
pids_to_reap=()
cleanup() {
    local p
    for p in "${pids_to_reap[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
check_eq() { [[ $2 == "$1" ]] || fail "$3: expected '$1', got '$2'"; }
now() { echo "${EPOCHREALTIME//[.,]/}"; }
ms_since() { echo $((($(now) - $1) / 1000)); }

# A small installed tree under /tmp: also covers prefixes the sandbox hides.
mkdir -p "$work/prefix/bin" "$work/prefix/lib"
printf '#!/bin/sh\necho fakeprog-ran\n' >"$work/prefix/bin/fakeprog"
chmod 755 "$work/prefix/bin/fakeprog"

host_state() {
    # What must be the same before and after: named namespaces, links,
    # mount points, and any marker files.
    echo "## netns"; ip netns list 2>/dev/null | awk '{ print $1 }' | sort
    echo "## links"; ip -o link show | awk -F': ' '{ print $2 }' | sort
    echo "## mounts"; awk '{ print $5 }' /proc/self/mountinfo | sort
    echo "## markers"
    ls -d /etc/"$token"* /var/"$token"* /usr/bin/"$token"* /tmp/"$token"* \
        /media/"$token"* /run/"$token"* 2>/dev/null || true
}

# Every namespace a sandbox recorded (pid, net, mnt, upstream nets) must be
# gone: no process may still be in one, no nsfs mount may pin one. Namespace
# ids are reused, and other sandboxes may run on this machine meanwhile, so
# only processes started before the sandbox ended count.
ticks_now() {
    local up
    read -r up _ </proc/uptime
    echo $((${up/./} * $(getconf CLK_TCK) / 100))
}

ns_in_use() {
    local ids id held p path start st
    ids=$(tr ' ' '\n' <"$1" | grep -E '^[0-9]+$' | sort -u)
    [[ -n $ids ]] || { echo "no namespace ids recorded"; return 0; }
    held=$(find /proc/[0-9]*/ns -maxdepth 1 \( -name pid -o -name net -o -name mnt \) \
        -printf '%p %l\n' 2>/dev/null || true)
    for id in $ids; do
        while read -r path _; do
            [[ -n $path ]] || continue
            p=${path#/proc/}
            p=${p%%/*}
            read -r st 2>/dev/null <"/proc/$p/stat" || continue
            st=${st##*) }
            start=$(cut -d' ' -f20 <<<"$st")
            ((start <= ended)) || continue
            echo "process $p ($(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)) is still in namespace $id"
        done < <(grep "\[$id\]" <<<"$held")
        grep -q "\[$id\]" /proc/self/mountinfo && echo "namespace $id still mounted"
    done
    return 0
}

inside_record='
    ns=""
    for t in pid net mnt; do ns="$ns $(stat -L -c %i /proc/self/ns/$t)"; done
    for n in eth0 wlan0 usb0 ppp0; do ns="$ns $(stat -L -c %i /run/netns/up-$n)"; done
    echo "NS:$ns"
'

leftover_check() {
    local what=$1 nsfile=$2 left
    left=$(pgrep -f "$token" || true)
    [[ -z $left ]] || fail "$what: processes left: $(ps -o pid,args -p "${left//$'\n'/,}")"
    left=$(ns_in_use "$nsfile")
    [[ -z $left ]] || fail "$what: $left"
    check_eq "$before" "$(host_state)" "$what: host state"
}

t0=$(now)
phase() { echo "[$(ms_since "$t0") ms] $*"; }
before=$(host_state)
phase "host state taken"
[[ ! -e /usr/bin/udhcpd ]] && udhcpd_absent=1 || udhcpd_absent=0

# --- 1. failing command: writes everywhere, leaves daemons, exits 3 --------
cat >"$work/writer.sh" <<EOF
#!/bin/bash
set -euo pipefail
. "\$SANDBOX_LIB"
$inside_record
echo x >/etc/$token; echo x >/var/$token; echo x >/usr/bin/$token
echo x >/tmp/$token; echo x >/media/$token; echo x >/run/$token
ln -s /bin/busybox /bin/udhcpd
[[ \$(/tmp/apps/fakeprog) == fakeprog-ran ]] || exit 10
logger -t hosttest "marker $token"
gpioctl setled 0 1
sbx_dhcp_server eth0
sbx_start_daemon sleeper bash -c "exec -a $token-1 sleep 1000"
sh -c "bash -c 'exec -a $token-2 sleep 1000' &"
setsid bash -c "exec -a $token-3 sleep 1000" &
sh -c 'wpa_supplicant -B -i wlan0 -c $token'
sbx_wait_syslog 5 "marker $token"
exit 3
EOF
chmod 755 "$work/writer.sh"

start=$(now)
rc=0
"$SANDBOX" --prefix "$work/prefix" --keep "$work/keep" -- "$work/writer.sh" >"$work/out1" 2>&1 || rc=$?
ended=$(ticks_now)
echo "failing run: $(ms_since "$start") ms"
check_eq 3 "$rc" "exit status of the failing command (output: $(cat "$work/out1"))"
grep '^NS:' "$work/out1" >"$work/ns1" || fail "no namespace record"
leftover_check "after failing command" "$work/ns1"
((udhcpd_absent)) && [[ -e /usr/bin/udhcpd ]] && fail "/bin/udhcpd reached the host"
grep -q "hosttest: marker $token" "$work/keep/syslog" || fail "--keep: syslog line missing"
check_eq "setled 0 1" "$(cat "$work/keep/fakes/gpioctl.calls")" "--keep: fake calls"
grep -q "$token" "$work/keep/tmp-listing.txt" || fail "--keep: /tmp listing"
[[ -f $work/keep/sleeper.out ]] || fail "--keep: daemon output missing"
[[ -f $work/keep/dnsmasq-eth0.log ]] || fail "--keep: dnsmasq log missing"

phase "2."
# --- 2. start-up and teardown cost of an empty sandbox --------------------
start=$(now)
"$SANDBOX" -- true
echo "empty sandbox (start + teardown): $(ms_since "$start") ms"
check_eq "$before" "$(host_state)" "after empty run"

phase "3."
# --- 3. SIGTERM and SIGINT while the command runs -------------------------
for sig in TERM INT; do
    # As if started in a terminal's foreground: a background job of a script
    # would inherit SIGINT ignored, and bash cannot trap that.
    env --default-signal=INT "$SANDBOX" -- bash -c "$inside_record
        . \"\$SANDBOX_LIB\"; sbx_dhcp_server wlan0
        sbx_start_daemon s bash -c \"exec -a $token-4 sleep 1000\"
        echo READY; exec -a $token-5 sleep 1000" >"$work/out-$sig" 2>&1 &
    sb=$!
    pids_to_reap+=("$sb")
    for ((i = 0; i < 600; i++)); do grep -q READY "$work/out-$sig" && break; sleep 0.1; done
    grep -q READY "$work/out-$sig" || fail "SIG$sig run never got ready: $(cat "$work/out-$sig")"
    grep '^NS:' "$work/out-$sig" >"$work/ns-$sig"
    start=$(now)
    kill -"$sig" "$sb" || fail "SIG$sig: sandbox already gone: $(cat "$work/out-$sig")"
    rc=0
    wait "$sb" || rc=$?
    ended=$(ticks_now)
    echo "SIG$sig teardown: $(ms_since "$start") ms"
    # The command (bash waiting in sleep) dies of the sandbox's SIGTERM.
    check_eq 143 "$rc" "exit status after SIG$sig"
    leftover_check "after SIG$sig" "$work/ns-$sig"
done

phase "4."
# --- 4. devsandbox itself SIGKILLed (a test runner's timeout) --------------
"$SANDBOX" -- bash -c "$inside_record echo READY; exec -a $token-6 sleep 1000" >"$work/out-kill" 2>&1 &
sb=$!
pids_to_reap+=("$sb")
for ((i = 0; i < 600; i++)); do grep -q READY "$work/out-kill" && break; sleep 0.1; done
grep '^NS:' "$work/out-kill" >"$work/ns-kill" || fail "SIGKILL run never got ready"
{ kill -KILL "$sb" && wait "$sb"; } 2>/dev/null || true
ended=$(ticks_now)
for ((i = 0; i < 300; i++)); do
    [[ -z $(pgrep -f "$token") && -z $(ns_in_use "$work/ns-kill") ]] && break
    sleep 0.1
done
leftover_check "after SIGKILL of devsandbox" "$work/ns-kill"

phase "5."
# --- 5. harness errors --------------------------------------------------------
rc=0; "$SANDBOX" --prefix "$work/nonexistent" -- true 2>/dev/null || rc=$?
check_eq 125 "$rc" "missing prefix"
rc=0; "$SANDBOX" --bogus -- true 2>/dev/null || rc=$?
check_eq 125 "$rc" "unknown option"
rc=0; "$SANDBOX" -- /nonexistent/command 2>/dev/null || rc=$?
check_eq 127 "$rc" "command not found"
check_eq "$before" "$(host_state)" "after harness errors"

phase "done"
echo "host_cleanup: ok"
