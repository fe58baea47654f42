# Shared by the storage scripts: a stand-in medium on the simulated device.
#
# media_setup puts recording mount/umount wrappers first in PATH (calls in
# $MEDIA/mount.calls and $MEDIA/umount.calls, one argument line each). The
# mount wrapper mounts a tmpfs named after the device instead of the device,
# so /proc/mounts shows "DEV DIR tmpfs ..." as for a real medium, and copies
# $MEDIA/stick/ into /media/usb. /proc/diskstats is bound to $MEDIA/diskstats
# (media_diskstats TEXT rewrites it in place), /proc/partitions to
# $MEDIA/partitions and /sys/block to $MEDIA/sysblock (media_disks LINES
# WHOLE... sets the entries, after the kernel's header, and the whole disks,
# each placed behind a USB bus as a stick is). The scripts' own mounts use
# $REAL_MOUNT / $REAL_UMOUNT, so they are not recorded.

MEDIA=/run/media-test

media_setup() {
    REAL_MOUNT=$(command -v mount) || sbx_fail "no mount"
    REAL_UMOUNT=$(command -v umount) || sbx_fail "no umount"
    mkdir -p "$MEDIA/bin" "$MEDIA/stick"
    cat >"$MEDIA/bin/mount" <<EOS
#!/bin/bash
printf '%s\n' "\$*" >>$MEDIA/mount.calls
((\$# == 0)) && exec $REAL_MOUNT
dev=\${@: -2:1} dir=\${@: -1}
$REAL_MOUNT -t tmpfs "\$dev" "\$dir" || exit 32
[[ \$dir == /media/usb ]] && cp -a $MEDIA/stick/. "\$dir"/
exit 0
EOS
    cat >"$MEDIA/bin/umount" <<EOS
#!/bin/bash
printf '%s\n' "\$*" >>$MEDIA/umount.calls
exec $REAL_UMOUNT "\$@"
EOS
    chmod 0755 "$MEDIA/bin/mount" "$MEDIA/bin/umount"
    : >"$MEDIA/diskstats"
    "$REAL_MOUNT" --bind "$MEDIA/diskstats" /proc/diskstats || sbx_fail "cannot bind /proc/diskstats"
    printf 'major minor  #blocks  name\n\n' >"$MEDIA/partitions"
    mkdir -p "$MEDIA/sysblock"
    "$REAL_MOUNT" --bind "$MEDIA/partitions" /proc/partitions || sbx_fail "cannot bind /proc/partitions"
    "$REAL_MOUNT" --bind "$MEDIA/sysblock" /sys/block || sbx_fail "cannot bind /sys/block"
    export PATH="$MEDIA/bin:$PATH"
}

media_diskstats() { printf '%s' "$1" >"$MEDIA/diskstats"; }
media_disks() {
    local lines=$1 d
    shift
    printf 'major minor  #blocks  name\n\n%s' "$lines" >"$MEDIA/partitions"
    rm -rf "${MEDIA:?}/sysblock/"*
    for d in "$@"; do
        local place=$MEDIA/devices/pci0000:00/0000:00:03.0/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0/block/$d
        mkdir -p "$place"
        ln -s "$place" "$MEDIA/sysblock/$d"
    done
}
media_calls() { cat "$MEDIA/$1.calls" 2>/dev/null || true; }
media_mounted_at() { grep -q " $1 " /proc/mounts; }
