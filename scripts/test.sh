#!/usr/bin/env bash
# Builds everything and runs every test on a fresh Debian 12 machine, as root:
# installs the Debian packages needed, then
#   1. release build: unit tests and integration tests (each in its own device sandbox),
#   2. Debug build with AddressSanitizer + UndefinedBehaviorSanitizer: the same tests,
#   3. clang build of the libFuzzer targets: a short run of each over its corpus.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" != 0 ]; then
    echo "scripts/test.sh: run as root (the device sandbox needs namespaces)" >&2
    exit 1
fi

scripts/deps.sh

jobs=$(nproc)
step() { printf '\n=== %s ===\n' "$*"; }
# Unit tests use the cores; integration tests mostly wait on their devices'
# timers, so twice as many sandboxes run at once.
run_tests() {
    (cd "$1" && ctest --output-on-failure -j"$jobs" -L unit)
    (cd "$1" && ctest --output-on-failure -j"$((jobs * 2))" -L integration)
}

step "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
step "release tests"
run_tests build

step "sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1 run_tests build-asan

step "fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DFUZZ=ON -DBUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$jobs" --target fuzzers
(cd build-fuzz && ctest --output-on-failure -j"$jobs" -L fuzz --no-tests=error)

step "all tests passed"
