#!/usr/bin/env bash
# The device's libraries on this Debian 12 machine, as root:
#   scripts/target-libs.sh armhf|aarch64 LIBSDIR
#   1. the target's runtime (libc6, libgcc-s1, libstdc++6, libsqlite3-0) by
#      multiarch at exactly the host's own versions; aborts before installing
#      anything if apt would upgrade, remove or add a package of the host's
#      architecture (qemu-user runs target programs with them, dpkg-shlibdeps
#      reads their symbols files);
#   2. the target's -dev packages unpacked into LIBSDIR, not installed
#      (installed by multiarch they would upgrade the host).
# Each step is skipped when already done.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
armhf) debarch=armhf ;;
aarch64) debarch=arm64 ;;
*)
    echo "usage: scripts/target-libs.sh armhf|aarch64 LIBSDIR" >&2
    exit 2
    ;;
esac
arch=$1
[[ -n ${2:-} ]] || { echo "usage: scripts/target-libs.sh armhf|aarch64 LIBSDIR" >&2; exit 2; }
mkdir -p "$2"
libs=$(cd "$2" && pwd)
hostarch=$(dpkg --print-architecture)
apt=(apt-get -o DPkg::Lock::Timeout=900)
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n=== %s: %s ===\n' "$arch" "$*"; }
die() {
    printf 'target-libs %s: %b\n' "$arch" "$*" >&2
    exit 1
}
host_version() { dpkg-query -W -f='${Version}' "$1:$hostarch" 2>/dev/null || true; }

if [ "$(id -u)" != 0 ]; then
    die "run as root (installs the target's runtime by multiarch)"
fi

step "target runtime ($debarch, multiarch, at the host's versions)"
runtime=(libc6 libgcc-s1 libstdc++6 libsqlite3-0)
pins=()
missing=0
for p in "${runtime[@]}"; do
    hv=$(host_version "$p")
    [[ -n $hv ]] || die "the host has no $p"
    pins+=("$p:$debarch=$hv")
    have=$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$p:$debarch" 2>/dev/null || true)
    [[ $have == "ii $hv" ]] || missing=1
done
if ((missing)); then
    if [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" $debarch "* ]]; then
        dpkg --add-architecture "$debarch"
    fi
    "${apt[@]}" update -qq
    # Multi-Arch: same packages must match the host's copy: pin every one the
    # install pulls in to the host's version, then refuse any change to the host.
    for _ in 1 2 3 4 5; do
        sim=$("${apt[@]}" -s install --no-install-recommends "${pins[@]}" 2>&1) ||
            die "apt cannot install the $debarch runtime at the host's versions:\n$sim"
        added=0
        while read -r name ver; do
            hv=$(host_version "${name%:*}")
            if [[ -n $hv && $ver != "$hv" && " ${pins[*]} " != *" $name="* ]]; then
                pins+=("$name=$hv")
                added=1
            fi
        done < <(sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' <<<"$sim")
        ((added)) || break
    done
    changes=$(grep -E '^(Remv|Inst) ' <<<"$sim" | grep -v "^Inst [^ ]*:$debarch (" || true)
    [[ -z $changes ]] ||
        die "installing the $debarch runtime would change the host's packages; nothing installed:\n$changes"
    "${apt[@]}" install -q -y --no-install-recommends "${pins[@]}"
else
    echo "present: ${pins[*]}"
fi

step "target -dev packages, unpacked into $libs"
sqlite=$(host_version libsqlite3-0)
devpkgs=("libsqlite3-dev:$debarch=$sqlite" "libsqlite3-0:$debarch=$sqlite"
    "libgtest-dev:$debarch=$(host_version libgtest-dev)")
if [[ -f $libs/.packages && $(cat "$libs/.packages") == "${devpkgs[*]}" ]]; then
    echo "present: ${devpkgs[*]}"
else
    debs=$libs.debs
    rm -rf "$libs" "$debs"
    mkdir -p "$debs" "$libs"
    (cd "$debs" && "${apt[@]}" -o APT::Sandbox::User=root download "${devpkgs[@]}")
    for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$libs"; done
    rm -rf "$debs"
    echo "${devpkgs[*]}" >"$libs/.packages"
fi
