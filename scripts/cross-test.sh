#!/usr/bin/env bash
# Cross-builds for one of the device's ARM ABIs and runs the unit tests under
# qemu-user, as root on Debian 12:   scripts/cross-test.sh armhf|aarch64
# Each step is skipped when already done:
#   1. host packages: Debian's cross g++ and qemu-user-static (scripts/deps.sh);
#   2. the target's runtime (libc6, libstdc++6, libsqlite3-0) by multiarch at
#      exactly the host's own versions; aborts before installing anything if
#      apt would upgrade, remove or add a package of the host's architecture;
#   3. the target's -dev packages unpacked into build-<arch>/device-libs, not
#      installed (installed by multiarch they would upgrade the host);
#   4. binfmt_misc mounted and qemu registered, so that target programs the
#      tests start run too;
#   5. release build in build-<arch> (benchmarks off), then `ctest -L unit`.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
armhf) triplet=arm-linux-gnueabihf debarch=armhf qemu=arm ;;
aarch64) triplet=aarch64-linux-gnu debarch=arm64 qemu=aarch64 ;;
*)
    echo "usage: scripts/cross-test.sh armhf|aarch64" >&2
    exit 2
    ;;
esac
arch=$1
build=build-$arch
libs=$PWD/$build/device-libs
jobs=$(nproc)
hostarch=$(dpkg --print-architecture)
apt=(apt-get -o DPkg::Lock::Timeout=900)
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n=== %s: %s ===\n' "$arch" "$*"; }
die() {
    printf 'cross-test %s: %b\n' "$arch" "$*" >&2
    exit 1
}
host_version() { dpkg-query -W -f='${Version}' "$1:$hostarch" 2>/dev/null || true; }

if [ "$(id -u)" != 0 ]; then
    die "run as root (installs packages, registers qemu with binfmt_misc)"
fi

step "host packages"
scripts/deps.sh "g++-$triplet" qemu-user-static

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

step "target -dev packages, unpacked into $build/device-libs"
sqlite=$(host_version libsqlite3-0)
devpkgs=("libsqlite3-dev:$debarch=$sqlite" "libsqlite3-0:$debarch=$sqlite"
    "libgtest-dev:$debarch=$(host_version libgtest-dev)")
if [[ -f $libs/.packages && $(cat "$libs/.packages") == "${devpkgs[*]}" ]]; then
    echo "present: ${devpkgs[*]}"
else
    rm -rf "$libs" "$build/debs"
    mkdir -p "$build/debs" "$libs"
    (cd "$build/debs" && "${apt[@]}" -o APT::Sandbox::User=root download "${devpkgs[@]}")
    for deb in "$build"/debs/*.deb; do dpkg-deb -x "$deb" "$libs"; done
    rm -rf "$build/debs"
    echo "${devpkgs[*]}" >"$libs/.packages"
fi

step "qemu-$qemu registered with binfmt_misc"
binfmt=/proc/sys/fs/binfmt_misc
[[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [[ ! -e $binfmt/qemu-$qemu ]]; then
    # The line qemu-user-static ships for systemd-binfmt; flag F opens the
    # interpreter now, so it also serves mount namespaces and sandboxes.
    line=$(grep -v '^#' "/usr/lib/binfmt.d/qemu-$qemu.conf" | head -n 1)
    printf '%s' "$line" >"$binfmt/register"
fi
[[ $(head -n 1 "$binfmt/qemu-$qemu") == enabled ]] || echo 1 >"$binfmt/qemu-$qemu"
[[ $(cat "$binfmt/status") == enabled ]] || echo 1 >"$binfmt/status"
sed -n 's/^interpreter /interpreter: /p' "$binfmt/qemu-$qemu"

step "build (RelWithDebInfo, benchmarks off)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" \
    -DDEVICE_LIBS_ROOT="$libs" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs"

step "unit tests under qemu-$qemu"
status=0
(cd "$build" && ctest --output-on-failure -j"$jobs" -L unit) || status=$?
# GoogleTest prints why a test was skipped; ctest only that it was.
awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
     / Skipped$/ { getline reason; print "skipped " name ": " reason }' \
    "$build/Testing/Temporary/LastTest.log" | sort -u
# Wall time, and the CPU time of everything this script ran (the machine may
# be shared): cutime and cstime of this shell, fields 16 and 17.
read -r -a stat </proc/$$/stat
tick=$(getconf CLK_TCK)
printf 'cross-test %s: %d s wall, %d s user + %d s sys CPU\n' "$arch" "$SECONDS" \
    "$((stat[15] / tick))" "$((stat[16] / tick))"
exit "$status"
