#!/bin/bash
# Captures real wpa_cli output on the emulated device (scenarios/capture_wifi.sh)
# and copies it, with its README, to each DEST directory.
#   tests/device/capture-wifi.sh PREFIX DEST...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift
(($# > 0)) || { echo "usage: $0 PREFIX DEST..." >&2; exit 2; }
out=$(mktemp -d "${TMPDIR:-/tmp}/capture-wifi.XXXXXX")
trap 'rm -rf "$out"' EXIT
python3 "$here/devvm.py" run capture_wifi --prefix "$prefix" --out "$out"
for dest in "$@"; do
    mkdir -p "$dest"
    cp "$out"/capture_wifi/share/captures/* "$dest"/
    cp "$here/captures/README.md" "$dest"/README.md 2>/dev/null || true
done
