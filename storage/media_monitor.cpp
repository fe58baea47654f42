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

constexpr size_t kCmdBuf = 100;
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

const Medium kUsbStick = {"sd", "/dev/sd", "/media/usb",
                          "mount -t auto -o iocharset=utf8,umask=0 %s /media/usb", false, kMediaUsbDisks};
const Medium kSdCard = {"mmcblk0", "/dev/mmcblk0", "/media/sdcard",
                        "mount -t auto -o umask=0 %s /media/sdcard", true, kMediaAnyDisk};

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
        run_fmt("mkdir -p %s", m.mount_point);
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
