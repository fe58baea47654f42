#!/usr/bin/env bash
# Prints the path of a minimal Debian 12 root (amd64) for the package tests,
# made once with mmdebstrap from the host's apt sources and cached under
# /var/cache/devmgmt-pkgtest; the tests use it read-only, under an overlay.
set -euo pipefail
"$(dirname "$0")/../../scripts/deps.sh" mmdebstrap >&2
cache=/var/cache/devmgmt-pkgtest
# What the root holds; a change makes a new one.
include=libsqlite3-0,libstdc++6,libgcc-s1,busybox,init-system-helpers,sysvinit-utils,systemd
key=$(printf '%s' "bookworm minbase $include" | sha256sum | cut -c1-16)
root=$cache/root-$key
mkdir -p "$cache"
chmod 0755 "$cache"
exec 9>"$cache/lock"
flock 9
if [[ ! -e $root/.complete ]]; then
    rm -rf "$root.new"
    echo "package tests: making $root (mmdebstrap, once)" >&2
    mmdebstrap --quiet --variant=minbase --include="$include" bookworm "$root.new" >&2
    touch "$root.new/.complete"
    rm -rf "$root"
    mv "$root.new" "$root"
    # Older roots of other contents.
    find "$cache" -maxdepth 1 -name 'root-*' ! -name "root-$key" -exec rm -rf {} +
fi
echo "$root"
