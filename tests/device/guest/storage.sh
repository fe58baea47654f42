# shellcheck shell=bash
# Storage pieces shared by the storage scenarios. Source after lib.sh.
#
#   mounted_at DIR / not_mounted_at DIR / device_at DIR   from /proc/mounts
#   calls TEXT                      platform tool calls holding TEXT
#   stick IMAGE [FILE...]           a 32 MiB stick image, one FAT partition with FILEs
#   mediamon_start                  the installed mediamon; its fdisk calls are counted
#   fdisk_calls                     how many listings mediamon has read so far
#   wait_passes N                   until mediamon has run at least N more passes
#                                   (a pass lists once per medium present, so 2N listings)

mounted_at() { grep -q " $1 " /proc/mounts; }
not_mounted_at() { ! mounted_at "$1"; }
device_at() { awk -v m="$1" '$2 == m { print $1 }' /proc/mounts; }
calls() { grep -c -F -- "$1" "$DEV_OUT/platform.log" 2>/dev/null || true; }

stick() {
    local img=$1 f
    shift
    truncate -s 32M "$img"
    echo 'start=2048, type=c' | sfdisk -q "$img" || dev_fail "sfdisk $img"
    mkfs.vfat -F 16 -n STICK --offset 2048 "$img" 31744 >/dev/null || dev_fail "mkfs.vfat $img"
    for f in "$@"; do
        mcopy -i "$img@@1M" "$f" :: || dev_fail "mcopy $f"
    done
}

# The real fdisk behind a counter: a negative check ("not mounted") then
# waits for passes of mediamon, not for a time.
mediamon_start() {
    local real
    real=$(command -v fdisk) || dev_fail "no fdisk"
    mkdir -p "$DEV_RUN/bin"
    printf '#!/bin/sh\necho . >>%s\nexec %s "$@"\n' "$DEV_RUN/fdisk-calls" "$real" >"$DEV_RUN/bin/fdisk"
    chmod +x "$DEV_RUN/bin/fdisk"
    : >"$DEV_RUN/fdisk-calls"
    dev_start_daemon mediamon env PATH="$DEV_RUN/bin:$PATH" /tmp/apps/mediamon
    dev_wait_for 10 grep -q 'hello StartCheckSata!' "$DEV_OUT/mediamon.out" || dev_fail "no mediamon banner"
}

fdisk_calls() { wc -l <"$DEV_RUN/fdisk-calls"; }

wait_passes() {
    local from
    from=$(fdisk_calls)
    dev_wait_for 60 more_than $((from + 2 * $1 - 1)) fdisk_calls || dev_fail "mediamon ran no $1 passes in 60 s"
}
