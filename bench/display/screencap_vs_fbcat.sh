#!/bin/sh
# Prints screencap's whole-process time and peak memory against fbcat's on the
# same 1.5 MB screen. usage: bench/display/screencap_vs_fbcat.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-21}
cmake --build "$build" --target screencap fbshim screencap_vs_fbcat >/dev/null
exec "$build/bench/display/screencap_vs_fbcat" "$build/display/screencap" \
    "$build/bench/display/libfbshim.so" /usr/bin/fbcat "$runs"
