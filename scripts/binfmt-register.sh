#!/usr/bin/env bash
# Registers qemu-QEMU (arm, aarch64) with binfmt_misc from the line
# qemu-user-static ships for systemd-binfmt, unless already there; lasts until
# the host reboots. Flag F opens the interpreter now, so it also serves
# chroots, mount namespaces and sandboxes. Prints the interpreter.
set -euo pipefail
qemu=$1
binfmt=/proc/sys/fs/binfmt_misc
[[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [[ ! -e $binfmt/qemu-$qemu ]]; then
    line=$(grep -v '^#' "/usr/lib/binfmt.d/qemu-$qemu.conf" | head -n 1)
    printf '%s' "$line" >"$binfmt/register"
fi
[[ $(head -n 1 "$binfmt/qemu-$qemu") == enabled ]] || echo 1 >"$binfmt/qemu-$qemu"
[[ $(cat "$binfmt/status") == enabled ]] || echo 1 >"$binfmt/status"
sed -n 's/^interpreter /interpreter: /p' "$binfmt/qemu-$qemu"
