#!/usr/bin/env bash
# Cross-builds for one of the device's ARM ABIs and runs the unit tests under
# qemu-user, as root on Debian 12:   scripts/cross-test.sh armhf|aarch64
# Each step is skipped when already done:
#   1. host packages: Debian's cross g++ and qemu-user-static (scripts/deps.sh);
#   2.-3. the target's runtime by multiarch and its -dev packages unpacked into
#      build-<arch>/device-libs (scripts/target-libs.sh);
#   4. binfmt_misc mounted and qemu registered, so that target programs the
#      tests start run too;
#   5. release build in build-<arch> (benchmarks off), then `ctest -L unit`.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
armhf) triplet=arm-linux-gnueabihf qemu=arm ;;
aarch64) triplet=aarch64-linux-gnu qemu=aarch64 ;;
*)
    echo "usage: scripts/cross-test.sh armhf|aarch64" >&2
    exit 2
    ;;
esac
arch=$1
build=build-$arch
libs=$PWD/$build/device-libs
jobs=$(nproc)

step() { printf '\n=== %s: %s ===\n' "$arch" "$*"; }
die() {
    printf 'cross-test %s: %b\n' "$arch" "$*" >&2
    exit 1
}

if [ "$(id -u)" != 0 ]; then
    die "run as root (installs packages, registers qemu with binfmt_misc)"
fi

step "host packages"
scripts/deps.sh "g++-$triplet" qemu-user-static

scripts/target-libs.sh "$arch" "$libs"

step "qemu-$qemu registered with binfmt_misc"
scripts/binfmt-register.sh "$qemu"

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
