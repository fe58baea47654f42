// What `fdisk -l |grep PREFIX` tells about removable media: the first
// partition line and the disk line before it. Pure; fed with the whole output.
#pragma once

#include <stddef.h>

// Device buffer of the media lookup: at most 99 characters and a NUL.
constexpr size_t kMediaDevSize = 100;

struct FdiskListing {
    // A line without "Disk" came: the first one is the partition line.
    bool partition_line;
    // Its text up to the first space, "" when the line has no space.
    char partition[kMediaDevSize];
    // The last disk line before the partition line (or in the whole output,
    // when there is no partition line) names a whole disk: "Disk PATH: ...".
    bool disk_named;
    char disk[kMediaDevSize];
};

// Reads the output line by line as a 1024-byte fgets buffer would and fills
// *ret. Lines after the partition line are not looked at.
void fdisk_listing_parse(const char *buf, size_t len, FdiskListing *ret);
