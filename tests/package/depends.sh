#!/usr/bin/env bash
# tests/package/depends.sh DEB: every shared library the package's binaries
# load, other than its own libnvram, comes from a package its Depends names,
# and the binaries are of the package's architecture.
set -euo pipefail
deb=$1
arch=$(dpkg-deb -f "$deb" Architecture)
depends=$(dpkg-deb -f "$deb" Depends)
triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
case $arch in
amd64) machine='Advanced Micro Devices X86-64' ;;
armhf) machine=ARM ;;
arm64) machine=AArch64 ;;
*) echo "unknown architecture $arch" >&2; exit 1 ;;
esac
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
status=0
sonames=()
while IFS= read -r f; do
    [[ $(head -c 4 "$f" | od -An -c | tr -d ' ') == 177ELF ]] || continue
    m=$(readelf -h "$f" | sed -n 's/^ *Machine: *//p')
    [[ $m == "$machine" ]] || { echo "${f#"$tree"}: $m, not $arch" >&2; status=1; }
    while read -r so; do sonames+=("$so"); done < <(readelf -d "$f" |
        sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done < <(find "$tree" -type f)
for so in $(printf '%s\n' "${sonames[@]}" | sort -u); do
    [[ $so == libnvram.so ]] && continue
    # dpkg knows a file by one of the two names merged /usr gives it.
    pkg=
    for dir in "/lib/$triplet" "/usr/lib/$triplet"; do
        pkg=$(dpkg -S "$dir/$so" 2>/dev/null | head -n 1 | cut -d: -f1) || pkg=
        [[ -z $pkg ]] || break
    done
    pkg=${pkg%%,*}
    [[ -n $pkg ]] || { echo "$so: no package of $arch has it here" >&2; status=1; continue; }
    if [[ ", $depends" == *", $pkg "* || ", $depends," == *", $pkg,"* ]]; then
        echo "$so: $pkg, in Depends"
    else
        echo "$so: from $pkg, which Depends ($depends) does not name" >&2
        status=1
    fi
done
exit "$status"
