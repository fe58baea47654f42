#!/usr/bin/env bash
# Runs the system on a simulated device on this machine, as root: installs the
# Debian packages needed, builds, installs into build/stage and starts the
# device sandbox with the device's daemons. Ctrl-C ends it and removes every
# trace of the sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" != 0 ]; then
    echo "scripts/run.sh: run as root (the device sandbox needs namespaces)" >&2
    exit 1
fi

scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cmake --install build --prefix "$PWD/build/stage" >/dev/null
exec tests/sandbox/devsandbox --prefix "$PWD/build/stage" --src "$PWD" -- tests/sandbox/device-demo "$@"
