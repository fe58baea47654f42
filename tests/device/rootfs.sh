#!/usr/bin/env bash
# Builds the ARM device's root filesystem from Debian's packages:
#   tests/device/rootfs.sh DEBARCH DIR
# mmdebstrap in root mode from the host's configured sources; the packages'
# scripts run under qemu-user through binfmt_misc (registered here as
# scripts/cross-test.sh does), in a chroot where mmdebstrap keeps services
# from starting. The caller (devvm.py prepare) holds the cache lock and moves
# DIR into place when this succeeds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
debarch=${1:?usage: $0 DEBARCH DIR}
dir=${2:?usage: $0 DEBARCH DIR}
case $debarch in
armhf) qemu=arm ;;
arm64) qemu=aarch64 ;;
*)
    echo "rootfs: no qemu-user for $debarch" >&2
    exit 2
    ;;
esac

"$here/../../scripts/deps.sh" mmdebstrap arch-test qemu-user-static >&2
"$here/../../scripts/binfmt-register.sh" "$qemu" >&2

packages=$(grep -v -E '^\s*(#|$)' "$here/rootfs.packages" | paste -sd, -)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
rm -rf "$dir"
# Documentation and translations are of no use on the device.
mmdebstrap --mode=root --variant=essential --architectures="$debarch" \
    --include="$packages" \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    "$suite" "$dir" >&2
