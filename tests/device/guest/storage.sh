# shellcheck shell=bash
# Storage pieces shared by the storage scenarios. Source after lib.sh.
#
#   mounted_at DIR / not_mounted_at DIR / device_at DIR   from /proc/mounts
#   mount_options DIR               the options /proc/mounts shows for DIR
#   has_option OPTIONS OPTION       OPTION is one of the comma-separated OPTIONS
#   as_nobody CMD...                CMD as uid/gid 65534 without groups
#   medium_is_locked DIR            fails (with a reason) unless DIR is mounted
#                                   nosuid,nodev, root's, and nobody cannot write there
#   calls TEXT                      platform tool calls holding TEXT
#   stick IMAGE [FILE...]           a 32 MiB stick image, one FAT partition with FILEs
#   mediamon_start                  the installed mediamon; its passes are counted
#   passes                          how many passes mediamon has finished so far
#   wait_passes N                   until mediamon has run at least N more passes

mounted_at() { grep -q " $1 " /proc/mounts; }
not_mounted_at() { ! mounted_at "$1"; }
device_at() { awk -v m="$1" '$2 == m { print $1 }' /proc/mounts; }
mount_options() { awk -v m="$1" '$2 == m { print $4 }' /proc/mounts; }
has_option() { [[ ",$1," == *",$2,"* ]]; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

medium_is_locked() {
    local dir=$1 opts o f
    [[ $(as_nobody id -u 2>&1) == 65534 ]] || { echo "cannot run as nobody: $(as_nobody id -u 2>&1)"; return 1; }
    opts=$(mount_options "$dir")
    for o in nosuid nodev fmask=0022 dmask=0022; do
        has_option "$opts" "$o" || { echo "$dir mounted without $o: $opts"; return 1; }
    done
    for f in "$dir" "$dir"/*; do
        [[ -e $f ]] || continue
        [[ $(stat -c %u:%g "$f") == 0:0 ]] || { echo "$f owned by $(stat -c %u:%g "$f")"; return 1; }
    done
    # The update marker is what a local user would plant.
    if [[ ! -e $dir/blue_crest_update.ini ]]; then
        as_nobody touch "$dir/blue_crest_update.ini" 2>/dev/null
        [[ -e $dir/blue_crest_update.ini ]] && { echo "nobody planted the update marker in $dir"; return 1; }
    fi
    for f in "$dir"/*; do
        [[ -f $f ]] || continue
        as_nobody sh -c ': >>"$1"' - "$f" 2>/dev/null && { echo "nobody wrote to $f"; return 1; }
    done
    return 0
}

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

# A pass ends in mediamon's 3 s sleep: strace on its one thread (not on the
# commands it starts) writes a line as each sleep ends, so a negative check
# ("not mounted") waits for passes of mediamon, not for a time. The pattern
# also takes clock_nanosleep_time64, the call of 32-bit builds with 64-bit time.
mediamon_start() {
    local pid
    dev_start_daemon mediamon /tmp/apps/mediamon
    dev_wait_for 10 grep -q 'hello StartCheckSata!' "$DEV_OUT/mediamon.out" || dev_fail "no mediamon banner"
    pid=$(cat "$DEV_RUN/mediamon.pid")
    strace -qq -e trace=/nanosleep -e signal=none -o "$DEV_RUN/mediamon-sleeps" -p "$pid" &
    dev_wait_for 10 test -s "$DEV_RUN/mediamon-sleeps" || dev_fail "mediamon's passes cannot be counted"
}

passes() { grep -c 'tv_sec=3, tv_nsec=0}.*= 0$' "$DEV_RUN/mediamon-sleeps" || true; }

wait_passes() {
    local from
    from=$(passes)
    dev_wait_for 60 more_than $((from + $1 - 1)) passes || dev_fail "mediamon ran no $1 passes in 60 s"
}
