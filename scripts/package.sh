#!/usr/bin/env bash
# scripts/package.sh amd64|armhf|arm64 [OUTDIR]
# Builds the Debian package devmgmt for one architecture, as root on Debian 12:
# the programs (release build in build-pkg-<arch>/, tests and benchmarks off;
# armhf and arm64 with Debian's cross compilers against the target's libraries
# of scripts/target-libs.sh), libnvram, nvram, cmdrelay, the supplicant
# template, the start-up (packaging/) and docs/INTEGRATION.md. Depends is
# computed by dpkg-shlibdeps from the binaries. Writes
# OUTDIR/devmgmt_<version>_<arch>.deb (default OUTDIR build-packages/) and
# prints its path last.
# Reproducible: two builds of one commit give the same bytes. SOURCE_DATE_EPOCH
# defaults to the last commit's time; PKG_VERSION overrides the version of
# packaging/changelog; PKG_BUILD_DIR the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

usage() { sed -n '2s/^# /usage: /p' "$0"; }
case "${1:-}" in
amd64) arch=amd64 debarch=amd64 ;;
armhf) arch=armhf debarch=armhf triplet=arm-linux-gnueabihf ;;
arm64 | aarch64) arch=aarch64 debarch=arm64 triplet=aarch64-linux-gnu ;;
-h | --help) usage; exit 0 ;;
*) usage >&2; exit 2 ;;
esac
outdir=${2:-build-packages}
build=${PKG_BUILD_DIR:-$src/build-pkg-$debarch}
# The layout dpkg-shlibdeps expects: debian/control beside the package's tree.
tree=$build/tree
root=$tree/debian/devmgmt
jobs=${JOBS:-$(nproc)}
hostarch=$(dpkg --print-architecture)
[[ $debarch == "$hostarch" ]] && triplet=
[[ $debarch == "$hostarch" || $hostarch == amd64 ]] ||
    { echo "package: cross builds are made on amd64" >&2; exit 2; }

step() { printf '\n=== package %s: %s ===\n' "$debarch" "$*" >&2; }

step "host packages"
need=(dpkg-dev lintian)
[[ -z ${triplet:-} ]] || need+=("g++-$triplet")
scripts/deps.sh "${need[@]}" >&2

cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
    -DSANITIZE=OFF -DFUZZ=OFF -DTSAN=OFF
    -DCMAKE_INSTALL_PREFIX=/usr/lib/devmgmt -DCMAKE_INSTALL_BINDIR=bin
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_SYSCONFDIR=/etc
    # Linked with the installed RUNPATH at once: a build-tree path rewritten at
    # install leaves the string table sized by where the build ran.
    -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON)
if [[ -n ${triplet:-} ]]; then
    step "target libraries"
    scripts/target-libs.sh "$arch" "$build/device-libs" >&2
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake"
        -DDEVICE_LIBS_ROOT="$build/device-libs")
fi

version=${PKG_VERSION:-$(dpkg-parsechangelog -l packaging/changelog -S Version)}
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
        dpkg-parsechangelog -l packaging/changelog -S Timestamp)
fi
export SOURCE_DATE_EPOCH

step "build $version"
# Debian's hardening flags; source paths relative to the checkout, so the
# binaries do not depend on where it lies or where they are built.
export DEB_HOST_ARCH=$debarch DEB_BUILD_MAINT_OPTIONS=hardening=+all
# With _FORTIFY_SOURCE, GCC warns of a result ignored by a (void) cast, the
# code's way of saying it is ignored on purpose.
# The build directory's path is mapped too (the last map that matches wins):
# it reaches the debug information, and with it the build id.
flags() { dpkg-buildflags --get "$1"; }
paths="-ffile-prefix-map=$src=. -ffile-prefix-map=$build=build-pkg"
# Through the environment, which CMake joins to the toolchain file's own flags
# at a first configure only: the cache is made anew each time (unchanged flags
# rebuild nothing).
rm -f "$build/CMakeCache.txt"
CFLAGS="$(flags CPPFLAGS) $(flags CFLAGS) -Wno-unused-result $paths" \
    CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS) -Wno-unused-result $paths" \
    LDFLAGS="$(flags LDFLAGS)" cmake -S . -B "$build" "${cmake_args[@]}" >&2
cmake --build "$build" -j"$jobs" >&2

step "stage"
umask 022
rm -rf "$tree"
DESTDIR=$root cmake --install "$build" --strip >/dev/null
rm -rf "$root/usr/lib/devmgmt/include"
install -D -m 0755 packaging/devmgmt.init "$root/etc/init.d/devmgmt"
install -D -m 0755 packaging/devmgmt-startup "$root/usr/lib/devmgmt/devmgmt-startup"
install -D -m 0644 packaging/devmgmt.default "$root/etc/default/devmgmt"
install -D -m 0644 packaging/devmgmt.service "$root/lib/systemd/system/devmgmt.service"
doc=$root/usr/share/doc/devmgmt
install -D -m 0644 docs/INTEGRATION.md "$doc/INTEGRATION.md"
install -D -m 0644 packaging/copyright "$doc/copyright"
gzip -9n <packaging/changelog >"$doc/changelog.gz"
if [[ -f packaging/lintian-overrides ]]; then
    install -D -m 0644 packaging/lintian-overrides "$root/usr/share/lintian/overrides/devmgmt"
fi

step "control"
# dpkg-shlibdeps reads debian/control and the target's symbols files
# (/var/lib/dpkg/info/*:<arch>.symbols, installed by multiarch for cross
# builds); libnvram is the package's own.
mkdir -p "$root/DEBIAN"
printf 'Source: devmgmt\n\nPackage: devmgmt\nArchitecture: any\n' >"$tree/debian/control"
elfs=()
while IFS= read -r f; do
    [[ $(head -c 4 "$f" | od -An -c | tr -d ' ') == 177ELF ]] && elfs+=("$f")
done < <(find "$root" -type f | LC_ALL=C sort)
depends=$(cd "$tree" && dpkg-shlibdeps -O -l"$root/usr/lib/devmgmt/lib" "${elfs[@]}" |
    sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -k -s --apparent-size --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$debarch/" -e "s/@SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" packaging/control.in >"$root/DEBIAN/control"
# What an integrator edits stays theirs across upgrades.
printf '%s\n' /etc/default/devmgmt /etc/init.d/devmgmt /etc/wpa_supplicant.conf >"$root/DEBIAN/conffiles"
for s in postinst prerm postrm; do install -m 0755 "packaging/$s" "$root/DEBIAN/$s"; done
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -print | LC_ALL=C sort |
    sed 's|^\./||' | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control" "$root/DEBIAN/conffiles"

step "deb"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$outdir"
deb=$outdir/devmgmt_${version}_$debarch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"
