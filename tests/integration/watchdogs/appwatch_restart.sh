#!/bin/bash
# appwatch on the simulated device: seven watched programs run (stand-ins
# whose command lines hold their names), "linksel" does not, though a local
# user's process names it; appwatch starts /tmp/apps/linksel once and nothing
# else.
set -euo pipefail
. "$SANDBOX_LIB"

LOG=/run/linksel.starts
cat >/tmp/apps/linksel <<EOS
#!/bin/sh
echo "\$\$ \$#" >>$LOG
while :; do sleep 1; done
EOS
chmod 0755 /tmp/apps/linksel

for name in wlanmgr cmdrelay reachmon uiserv taskctl coreapp portctl; do
    sbx_start_daemon "standin-$name" bash -c "exec -a $name-standin sleep 600"
done
standins_up() { (($(pgrep -fc -- '-standin 600') == 7)); }
sbx_wait_for 5 standins_up || sbx_fail "stand-ins did not start"

# A user's notes about linksel are no linksel.
note="python3 notes-about-linksel.txt"
sbx_start_daemon note setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    bash -c 'exec -a "$0" sleep 600' "$note"
note_up() { [[ $(tr '\0' ' ' <"/proc/$(sbx_daemon_pid note)/cmdline") == "$note 600 " ]]; }
sbx_wait_for 5 note_up || sbx_fail "the user's process did not start"

sbx_start_daemon appwatch /tmp/apps/appwatch
started() { [[ -s $LOG ]]; }
# First check 3 s after start, linksel is second in the table: about 4 s.
sbx_wait_for 8 started || sbx_fail "linksel was not started"
sbx_assert_eq 1 "$(wc -l <"$LOG")" "starts of linksel"
read -r pid argc <"$LOG"
sbx_assert_eq 0 "$argc" "arguments of linksel"
sbx_assert_contains "$(tr '\0' ' ' </proc/"$pid"/cmdline)" "/tmp/apps/linksel" "linksel's command line"
# Started in the background: its parent shell is gone, appwatch goes on.
sbx_assert_eq "" "$(pgrep -f '^/tmp/apps/(wlanmgr|cmdrelay|reachmon|uiserv|taskctl|coreapp|portctl)' || true)" \
    "other programs started"
kill -0 "$(sbx_daemon_pid appwatch)" || sbx_fail "appwatch died"
sbx_assert_eq "" "$(sbx_daemon_out appwatch)" "appwatch output"
echo PASS
