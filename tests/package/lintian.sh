#!/usr/bin/env bash
# tests/package/lintian.sh DEB...: lintian's full report; fails on any error.
set -euo pipefail
status=0
for deb in "$@"; do
    # Informational and pedantic tags are listed too; only errors fail.
    lintian --fail-on error --display-info --pedantic "$deb" 2>&1 | grep -v '^running with root' ||
        status=1
done
exit "$status"
