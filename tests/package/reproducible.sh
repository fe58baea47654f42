#!/usr/bin/env bash
# tests/package/reproducible.sh DEBDIR: builds the package again from a copy
# of the checkout at another path, in a fresh build directory, at the same
# SOURCE_DATE_EPOCH; the two packages must be the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
debdir=$(cd "$1" && pwd)
copy=$debdir/again
rm -rf "$copy"
mkdir -p "$copy/checkout"
git ls-files -z -co --exclude-standard | xargs -0 cp --parents -a -t "$copy/checkout"
SOURCE_DATE_EPOCH=$(cat "$debdir/source-date-epoch")
export SOURCE_DATE_EPOCH
deb=$(PKG_BUILD_DIR="$copy/build" "$copy/checkout/scripts/package.sh" amd64 "$copy/out" | tail -n 1)
[[ $deb == /* ]] || deb=$copy/checkout/$deb
if cmp "$debdir/v1.deb" "$deb"; then
    echo "same bytes: $(sha256sum <"$deb" | cut -c1-64)"
    rm -rf "$copy"
    exit 0
fi
# What differs, for the log (diffoscope is not installed here).
mkdir -p "$copy/a" "$copy/b"
dpkg-deb -R "$debdir/v1.deb" "$copy/a"
dpkg-deb -R "$deb" "$copy/b"
diff -r "$copy/a" "$copy/b" || :
dpkg-deb -c "$debdir/v1.deb" >"$copy/a.list"
dpkg-deb -c "$deb" >"$copy/b.list"
diff "$copy/a.list" "$copy/b.list" || :
exit 1
