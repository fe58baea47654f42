#!/usr/bin/env bash
# Stand-in for the product's package build until scripts/package.sh exists:
# cross-builds the programs for ARCH (armhf|aarch64), installs them under
# /usr/lib/devmgmt and wraps them with a start script into a .deb.
#   tests/device/standin-package.sh ARCH [OUTDIR]
# Same interface as scripts/package.sh: the .deb's path is printed last.
set -euo pipefail
cd "$(dirname "$0")/../.."

case "${1:-}" in
armhf) triplet=arm-linux-gnueabihf debarch=armhf ;;
aarch64) triplet=aarch64-linux-gnu debarch=arm64 ;;
*)
    echo "usage: $0 armhf|aarch64 [OUTDIR]" >&2
    exit 2
    ;;
esac
arch=$1
out=$(realpath -m "${2:-build-packages}")
build=build-$arch-pkg
libs=$PWD/$build/device-libs
apt=(apt-get -o DPkg::Lock::Timeout=900)
host_version() { dpkg-query -W -f='${Version}' "$1:$(dpkg --print-architecture)" 2>/dev/null || true; }

scripts/deps.sh "g++-$triplet" >&2
# The target's -dev packages, unpacked, not installed (as scripts/cross-test.sh).
sqlite=$(host_version libsqlite3-0)
devpkgs=("libsqlite3-dev:$debarch=$sqlite" "libsqlite3-0:$debarch=$sqlite")
if [[ ! -f $libs/.packages || $(cat "$libs/.packages") != "${devpkgs[*]}" ]]; then
    if [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" $debarch "* ]]; then
        dpkg --add-architecture "$debarch"
        "${apt[@]}" update -qq
    fi
    rm -rf "$libs" "$build/debs"
    mkdir -p "$build/debs" "$libs"
    (cd "$build/debs" && "${apt[@]}" -q -o APT::Sandbox::User=root download "${devpkgs[@]}") >&2
    for deb in "$build"/debs/*.deb; do dpkg-deb -x "$deb" "$libs"; done
    rm -rf "$build/debs"
    echo "${devpkgs[*]}" >"$libs/.packages"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" \
    -DDEVICE_LIBS_ROOT="$libs" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DBUILD_BENCHMARKS=OFF -DSANITIZE=OFF -DFUZZ=OFF -DTSAN=OFF -DDEVICE_STATIC_RUNTIME=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr/lib/devmgmt -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_SYSCONFDIR=etc >&2
cmake --build "$build" -j"${JOBS:-6}" >&2

root=$build/pkgroot
rm -rf "$root"
DESTDIR=$PWD/$root cmake --install "$build" --strip >&2
rm -rf "$root/usr/lib/devmgmt/include"
install -D -m 0755 tests/device/standin-init "$root/etc/init.d/devmgmt"
version=0.0.0~standin
mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: devmgmt
Version: $version
Architecture: $debarch
Maintainer: devmgmt developers <devmgmt@localhost>
Depends: libc6, libstdc++6, libsqlite3-0, busybox-static | busybox
Description: device management daemons (test stand-in)
EOF
mkdir -p "$out"
deb=$out/devmgmt_${version}_$debarch.deb
dpkg-deb --root-owner-group -Zxz -z1 --build "$root" "$deb" >&2
echo "$deb"
