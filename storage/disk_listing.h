// What "fdisk -l |grep PREFIX" showed of the removable media, read from the
// kernel's own tables instead of starting fdisk (which opens every disk):
// /proc/partitions lists every disk the kernel knows, each followed by its
// partitions, in the order fdisk lists them; /sys/block names the whole
// disks. Pure.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "fdisk_listing.h"

// Fills *ret as fdisk_listing_parse does from fdisk's filtered listing: a
// whole disk (a name of whole_disks) stands for fdisk's "Disk /dev/NAME:"
// line, any other entry for a partition line "/dev/NAME ...", each kept only
// when its path contains prefix. Lines that are not "major minor blocks
// name" (the header, blank lines) are skipped; a '!' in a name is a '/' in
// its path, as the kernel writes "cciss/c0d0". With skip_disk, a whole disk
// it names ("/dev/sda") and the partitions listed after it are passed over.
typedef bool (*DiskSkip)(const char *disk, void *ctx);
void disk_listing_parse(const char *partitions, size_t len,
                        const std::vector<std::string> &whole_disks, const char *prefix,
                        FdiskListing *ret, DiskSkip skip_disk = nullptr, void *ctx = nullptr);
