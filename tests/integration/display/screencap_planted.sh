#!/usr/bin/env bash
# A local user (uid 65534) plants things at /tmp/shot.bmp before root takes a
# screenshot there: a link to a file only root may read, a FIFO, a file of
# the user's own. screencap refuses each with a message and status 1, leaves
# it as it was and writes nothing through it; it never blocks on the FIFO.
# A path of root's own still gets the picture, new or replaced.
set -euo pipefail
. "$SANDBOX_LIB"

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
screen=/run/screen.raw
head -c 1572864 /dev/urandom >"$screen"
secret=/etc/secret-of-root
printf 'root only\n' >"$secret"
chmod 0600 "$secret"
shot=/tmp/shot.bmp

# Bounded: a screencap that blocked on the FIFO is ended by timeout (124).
capture() { timeout 20 /tmp/apps/screencap "$screen" "$shot" 2>&1; }

refused() {
    local what=$1 before out rc=0
    before=$(stat -c '%i %F %u %s' "$shot")
    out=$(capture) || rc=$?
    sbx_assert_eq 1 "$rc" "screencap status with $what planted"
    sbx_assert_contains "$out" "screencap: $shot is not a regular file of this user's; left as it is" "message for $what"
    sbx_assert_contains "$out" "can't save image to file:$shot" "failure line for $what"
    sbx_assert_eq "$before" "$(stat -c '%i %F %u %s' "$shot")" "$what after the refusal"
    sbx_assert_eq "root only" "$(cat "$secret")" "root's file after $what"
    sbx_assert_eq "600 0" "$(stat -c '%a %u' "$secret")" "root's file mode and owner after $what"
    [[ -z $(find /tmp -maxdepth 1 -name '.screencap-*') ]] || sbx_fail "new file left beside $what"
}

as_nobody ln -s "$secret" "$shot"
refused "a link to root's file"
rm -f "$shot"

as_nobody ln -s /etc/created-through-link "$shot"
refused "a dangling link"
[[ ! -e /etc/created-through-link ]] || sbx_fail "file created through the dangling link"
rm -f "$shot"

as_nobody mkfifo -m 0666 "$shot"
refused "a FIFO"
rm -f "$shot"

as_nobody sh -c "printf 'theirs' >$shot"
refused "another user's file"
sbx_assert_eq "theirs" "$(cat "$shot")" "the other user's file"
rm -f "$shot"

# Root's own path: a new picture, then the same path replaced.
out=$(capture)
sbx_assert_contains "$out" "file $shot created successfully" "new picture"
sbx_assert_eq "1572930 0 644 regular file" "$(stat -c '%s %u %a %F' "$shot")" "new picture file"
cmp -s <(tail -c 2048 "$shot") <(head -c 2048 "$screen") || sbx_fail "the top screen row does not end the file"
head -c 1572864 /dev/urandom >"$screen"
out=$(capture)
sbx_assert_contains "$out" "file $shot created successfully" "replaced picture"
cmp -s <(tail -c 2048 "$shot") <(head -c 2048 "$screen") || sbx_fail "the old picture was not replaced"
echo PASS
