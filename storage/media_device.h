// Finding the device of a removable medium in the kernel's disk tables.
#pragma once

#include <stddef.h>

#include "fdisk_listing.h"

// Longest device path accepted: the mount line of the USB stick
// must still fit mediamon's command buffer (checked where the lines are
// written), or the shell would run a cut line.
constexpr size_t kMediaDevPathMax = 48;

// A path that may go into a shell line: "/dev/" and then 1 or more letters,
// digits, '/', '_' or '-', at most kMediaDevPathMax characters in all.
bool media_device_is_plain(const char *path);

// Pure: the sysfs path of a device runs through a USB bus (a component
// "usb" and digits: the bus's root hub, as in .../usb2/2-1/...).
bool media_sysfs_on_usb(const char *path);

// The device's own disk ("/dev/sda"): the kernel places it on a bus other than
// USB (/sys/block/NAME resolved). A disk whose place cannot be read is not
// taken for one.
bool media_disk_is_own(const char *disk);

// Which disks a lookup may take.
enum MediaDisks {
    kMediaAnyDisk,   // every disk listed under the prefix
    kMediaUsbDisks,  // all but the device's own disks (media_disk_is_own)
};

// Picks the medium's device into dev (size bytes, at least kMediaDevSize)
// from what "fdisk -l |grep \"PREFIX\"" listed, read from /proc/partitions
// and /sys/block (disk_listing.h): the first partition when its path exists,
// else the whole disk of the last disk listed before it; with kMediaUsbDisks
// the device's own disks and their partitions are passed over. 1 when the
// path in dev exists and is plain, 0 when not (also when the tables cannot be
// read), -1 for a null prefix.
int checkFdisk(const char *prefix, char *dev, size_t size, MediaDisks disks = kMediaAnyDisk);
