# shellcheck shell=sh
# First boot without saved settings, and a settings store that cannot be read:
# the daemons start on their defaults either way, and nothing saved changes.
set -u
# shellcheck source=tests/package/check.sh
. /root/t/check.sh

install_v1
# A saved copy to be found unreadable later.
{ "$BIN/nvram" set wifi_ssid=home && "$BIN/nvram" commit; } || fail "commit"
mkdir -p /var/saved
cp -a /etc/nvram /var/saved/nvram

# case: how /etc/nvram is made before the boot
prepare() {
    rm -rf /etc/nvram /srv/nvram
    case $1 in
    first-boot) ;;
    foreign-owner)
        cp -a /var/saved/nvram /etc/nvram
        chown -R 65534:65534 /etc/nvram
        ;;
    symlink)
        cp -a /var/saved/nvram /srv/nvram
        ln -s /srv/nvram /etc/nvram
        ;;
    esac
}

fingerprint() { (cd / && find etc/nvram srv/nvram -exec ls -ldn {} + 2>/dev/null && md5sum etc/nvram/nvram.db srv/nvram/nvram.db 2>/dev/null); }

for case in first-boot foreign-owner symlink; do
    rm -rf /tmp/nvram # a reboot
    prepare "$case"
    before=$(fingerprint)
    /etc/init.d/devmgmt start >/tmp/start.out 2>&1 || { cat /tmp/start.out; fail "$case: start"; }
    # linkmgr through its start-up, every daemon up.
    wait_for 10 grep -q 'name:main' /tmp/pidlog.txt || fail "$case: linkmgr did not get through start-up"
    all_running || fail "$case: not every daemon runs: $(our_procs)"
    case $case in
    first-boot)
        grep -q 'no saved settings' /tmp/start.out || fail "$case: not reported: $(cat /tmp/start.out)"
        ! grep -q 'cannot be read' /tmp/start.out || fail "$case: reported unreadable"
        [ "$("$BIN/nvram" get cur_net_policy)" = -1 ] || fail "$case: cur_net_policy not -1"
        [ -z "$("$BIN/nvram" get wifi_ssid)" ] || fail "$case: a setting from nowhere"
        ;;
    *)
        grep -q 'the settings store cannot be read (.*); the daemons start on their defaults, /etc/nvram is left as it is' \
            /tmp/start.out || fail "$case: not reported: $(cat /tmp/start.out)"
        [ "$(fingerprint)" = "$before" ] || fail "$case: the saved copy changed: $(fingerprint)"
        ;;
    esac
    /etc/init.d/devmgmt stop >/tmp/stop.out 2>&1 || { cat /tmp/stop.out; fail "$case: stop"; }
    assert_nothing_left "$case"
    sed "s/^/  /" /tmp/start.out
    ok "$case: daemons on defaults, reported, nothing saved changed"
done
