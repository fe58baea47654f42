#include "media_monitor.h"

#include <stdio.h>

#include <string>

#include "line_search.h"
#include "log.h"
#include "media_device.h"
#include "mount_cache.h"
#include "os.h"
#include "usb_update.h"

namespace {

// Room for the longest mount line with the longest device path taken.
constexpr size_t kCmdBuf = 128;
// A few lines per block device; this only bounds a runaway read.
constexpr size_t kDiskstatsMax = 1 << 20;

struct Medium {
    const char *diskstats_name;  // present in "/proc/diskstats" when plugged in
    const char *fdisk_prefix;
    const char *mount_point;
    const char *mount_fmt;
    // The SD card may be mounted elsewhere already; release it from there first.
    bool release_first;
    // The device's own SATA disk is a /dev/sd disk too, but never a stick.
    MediaDisks disks;
};

// Whatever a medium carries, its set-uid programs and device nodes count for
// nothing, and its files are root's and writable by root alone: any local
// user could otherwise plant the update marker that reboots into recovery.
#define MEDIA_SAFE_OPTS "nosuid,nodev,uid=0,gid=0,umask=022"
constexpr char kUsbMountFmt[] = "mount -t auto -o " MEDIA_SAFE_OPTS ",iocharset=utf8 %s /media/usb";
constexpr char kSdMountFmt[] = "mount -t auto -o " MEDIA_SAFE_OPTS " %s /media/sdcard";
#undef MEDIA_SAFE_OPTS
// The format's "%s" (2 characters) takes the path; the NUL needs one more.
static_assert(sizeof kUsbMountFmt - 2 + kMediaDevPathMax < kCmdBuf, "mount line cut");
static_assert(sizeof kSdMountFmt - 2 + kMediaDevPathMax < kCmdBuf, "mount line cut");

const Medium kUsbStick = {"sd", "/dev/sd", "/media/usb", kUsbMountFmt, false, kMediaUsbDisks};
const Medium kSdCard = {"mmcblk0", "/dev/mmcblk0", "/media/sdcard", kSdMountFmt, true, kMediaAnyDisk};

void run_fmt(const char *fmt, const char *arg) {
    char cmd[kCmdBuf] = {0};
    snprintf(cmd, sizeof cmd, fmt, arg);
    (void)os().shell(cmd);
}

// diskstats: the pass's one read of "/proc/diskstats", null when unreadable.
void media_step(const Medium &m, const std::string *diskstats) {
    char dev[kMediaDevSize] = {0};
    int found = 0;
    if (diskstats && line_search_text(*diskstats, m.diskstats_name) == 1)
        found = checkFdisk(m.fdisk_prefix, dev, sizeof dev, m.disks);
    int mounted = media_mounts_contain(m.mount_point);

    if (found == 1 && !mounted) {
        if (m.release_first) run_fmt("umount %s", dev);
        // Not left to the umask: with no medium in, the marker could be
        // planted in a mount point that others may write.
        run_fmt("mkdir -p -m 755 %s", m.mount_point);
        run_fmt(m.mount_fmt, dev);
    } else if (found == 0 && mounted) {
        run_fmt("umount %s", m.mount_point);
    }
}

}  // namespace

void media_monitor_pass() {
    // One read of the disk statistics serves both media; the mount table is
    // read only after the kernel reports a change (a mount or umount of the
    // first step included).
    std::string diskstats;
    const bool readable = os().read_file("/proc/diskstats", &diskstats, kDiskstatsMax) == 0;
    media_step(kUsbStick, readable ? &diskstats : nullptr);
    media_step(kSdCard, readable ? &diskstats : nullptr);
}

void media_monitor_round() {
    media_monitor_pass();
    os().sleep_ms(kMediaPassMs);
    CheckUsbUpdate();
}

void CheckFdiskTask() {
    for (;;) media_monitor_round();
}

void mediamon_main() {
    print_out("hello StartCheckSata!\n");
    CheckFdiskTask();
}
