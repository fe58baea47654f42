#!/bin/bash
# settings_library.sh need PROG... without PROG...
# Fails when a program of the first list does not name libnvram among its
# needed libraries, or one of the second list does.
set -u
want=need fail=0
for arg in "$@"; do
    case $arg in
    need | without) want=$arg; continue ;;
    esac
    if readelf -d "$arg" | grep -q 'NEEDED.*\[libnvram\.so'; then has=need; else has=without; fi
    if [[ $has != "$want" ]]; then
        echo "FAIL: ${arg##*/} should be linked $want the settings library" >&2
        fail=1
    fi
done
exit $fail
