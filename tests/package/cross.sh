#!/usr/bin/env bash
# tests/package/cross.sh ARCH OUTDIR: the device's package (armhf, arm64)
# builds, lintian reports no error, Depends names every library it loads.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$("$here/../../scripts/package.sh" "$1" "$2" | tail -n 1)
[[ $deb == /* ]] || deb=$here/../../$deb
"$here/lintian.sh" "$deb"
"$here/depends.sh" "$deb"
