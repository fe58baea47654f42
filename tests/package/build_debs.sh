#!/usr/bin/env bash
# tests/package/build_debs.sh OUTDIR: the amd64 package (v1.deb) and one of a
# higher version (v2.deb) for the package tests, at the commit's time.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$1
mkdir -p "$out"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date -u +%s)
export SOURCE_DATE_EPOCH
echo "$SOURCE_DATE_EPOCH" >"$out/source-date-epoch"
v1=$(scripts/package.sh amd64 "$out/v1" | tail -n 1)
v2=$(PKG_VERSION="$(dpkg-parsechangelog -l packaging/changelog -S Version)+1" \
    scripts/package.sh amd64 "$out/v2" | tail -n 1)
cp "$v1" "$out/v1.deb"
cp "$v2" "$out/v2.deb"
