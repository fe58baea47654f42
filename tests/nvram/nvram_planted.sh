#!/bin/bash
# A non-root user (uid 65534) plants something at /tmp/nvram before the
# store's first use after boot: a directory holding a store of theirs, a link
# to such a directory, a dangling link into /etc, a file. Root's store keeps
# working with what it committed, writes nothing into the planted place, and
# sets the planted thing aside with a report; the user cannot then take the
# store's directory away.
set -euo pipefail
. "$SANDBOX_LIB"

nvram=/tmp/apps/nvram
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
# A store of the user's own, readable and writable by everyone.
user_store() {
    as_user python3 -c '
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE nvram(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID")
db.execute("INSERT INTO nvram VALUES(?, ?)", ("planted", "1"))
db.commit()
os.chmod(sys.argv[1], 0o666)' "$1"
}
reboot_store() { rm -rf /tmp/nvram /tmp/nvram.untrusted-* /tmp/evil; }

"$nvram" set wifi_ssid=home
"$nvram" commit

for planted in user-dir link-to-user-dir dangling-link-into-etc user-file; do
    reboot_store
    case $planted in
    user-dir)
        as_user mkdir -m 777 /tmp/nvram
        user_store /tmp/nvram/nvram.db
        ;;
    link-to-user-dir)
        as_user mkdir -m 777 /tmp/evil
        user_store /tmp/evil/nvram.db
        as_user ln -s /tmp/evil /tmp/nvram
        ;;
    dangling-link-into-etc)
        as_user ln -s /etc/victimdir /tmp/nvram
        ;;
    user-file)
        as_user touch /tmp/nvram
        ;;
    esac

    rc=0
    err=$("$nvram" get planted 2>&1) || rc=$?
    sbx_assert_eq 1 "$rc" "$planted: get of the planted key"
    sbx_assert_contains "$err" "nvram: /tmp/nvram was " "$planted: report"
    sbx_assert_eq "home" "$("$nvram" get wifi_ssid)" "$planted: committed value"
    "$nvram" set wifi_passwd=secret || sbx_fail "$planted: set refused"
    sbx_assert_eq "secret" "$("$nvram" get wifi_passwd)" "$planted: value set"
    sbx_assert_eq "directory 0 700" "$(stat -c '%F %u %a' /tmp/nvram)" "$planted: store directory"

    # Set aside as it was, still the user's; nothing of root's written there.
    aside=(/tmp/nvram.untrusted-*)
    sbx_assert_eq 1 "${#aside[@]}" "$planted: one thing set aside"
    sbx_assert_eq 65534 "$(stat -c %u "${aside[0]}")" "$planted: owner of what was set aside"
    if grep -rqs secret "${aside[0]}/" /tmp/evil/; then
        sbx_fail "$planted: the passphrase reached the user's files"
    fi
    [[ ! -e /etc/victimdir ]] || sbx_fail "$planted: /etc/victimdir was created"
    sbx_wait_syslog 5 "set aside as ${aside[0]}" || sbx_fail "$planted: no syslog report"

    # The sticky /tmp keeps the user from moving root's directory away.
    if as_user mv /tmp/nvram /tmp/nvram-taken 2>/dev/null; then
        sbx_fail "$planted: the user moved the store's directory"
    fi
done
echo PASS
