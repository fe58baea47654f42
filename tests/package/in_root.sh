#!/usr/bin/env bash
# tests/package/in_root.sh DEBDIR SCENARIO [ARGS...]
# Runs SCENARIO (a POSIX sh script of this directory) as root inside a
# throwaway Debian 12 root: the cached minimal root (root.sh) under an overlay
# whose writes vanish, in its own mount, pid, network, UTS and IPC namespaces,
# with private /tmp, /run and /dev, and without CAP_SYS_TIME, CAP_SYS_BOOT and
# CAP_SYS_MODULE. DEBDIR's v1.deb and v2.deb are in /root/debs there. The
# host's /etc, network and processes are out of reach: nothing is installed
# on the host.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
debdir=$(cd "$1" && pwd)
scenario=$2
shift 2
[[ $(id -u) == 0 ]] || { echo "in_root: run as root" >&2; exit 1; }
lower=$("$here/root.sh")
base=$(mktemp -d "$debdir/root.XXXXXX")
trap 'rm -rf "$base"' EXIT

# shellcheck disable=SC2016
unshare --mount --pid --net --uts --ipc --fork --propagation private \
    bash -euo pipefail -c '
    lower=$1 base=$2 debdir=$3 here=$4
    shift 4
    mount -t tmpfs -o mode=0700 tmpfs "$base"
    mkdir "$base/upper" "$base/work" "$base/mnt"
    mnt=$base/mnt
    mount -t overlay overlay -o "lowerdir=$lower,upperdir=$base/upper,workdir=$base/work" "$mnt"
    mount -t proc proc "$mnt/proc"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$mnt/tmp"
    mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$mnt/run"
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$mnt/dev"
    for d in null zero full random urandom tty; do
        touch "$mnt/dev/$d"
        mount --bind "/dev/$d" "$mnt/dev/$d"
    done
    ln -s /proc/self/fd "$mnt/dev/fd"
    mkdir -p "$mnt/root/debs" "$mnt/root/t"
    cp "$debdir/v1.deb" "$debdir/v2.deb" "$mnt/root/debs/"
    cp "$here"/*.sh "$mnt/root/t/"
    hostname device
    ip link set lo up 2>/dev/null || :
    exec setpriv --bounding-set -sys_time,-sys_boot,-sys_module \
        chroot "$mnt" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 /bin/sh "/root/t/$@"
' in_root "$lower" "$base" "$debdir" "$here" "$scenario" "$@"
