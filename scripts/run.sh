#!/usr/bin/env bash
# scripts/run.sh [--keep DIR]
# Runs the system on a simulated device on this machine, as root. Installs the Debian packages needed (scripts/deps.sh),
# builds the programs alone (no tests, no benchmarks) in build-run/, installs
# them into build-run/stage and starts the device sandbox with the device's
# daemons and a view of their state (tests/sandbox/device-demo). Ctrl-C ends
# it and removes every trace of the sandbox; --keep DIR first copies its logs
# (syslog, daemon output, tool calls, settings, network state) to DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2s/^# /usage: /p' "$0"; }
keep=()
while (($#)); do
    case $1 in
        --keep) (($# >= 2)) || { usage >&2; exit 2; }; keep=(--keep "$2"); shift 2 ;;
        --keep=*) keep=(--keep "${1#--keep=}"); shift ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done

if [ "$(id -u)" != 0 ]; then
    echo "scripts/run.sh: run as root (the device sandbox needs namespaces)" >&2
    exit 1
fi

scripts/deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DFUZZ=OFF \
    -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j"$(nproc)"
cmake --install build-run --prefix "$PWD/build-run/stage" >/dev/null
exec tests/sandbox/devsandbox --prefix "$PWD/build-run/stage" --src "$PWD" "${keep[@]}" \
    -- tests/sandbox/device-demo
