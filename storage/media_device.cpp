#include "media_device.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "disk_listing.h"
#include "os.h"

namespace {

// Far more than any device's table.
constexpr size_t kPartitionsMax = 64 * 1024;

void put_dev(char *dev, size_t size, const char *path) { snprintf(dev, size, "%s", path); }

// A path read from fdisk's output counts only when it may go into a shell line.
bool usable(const char *dev) { return media_device_is_plain(dev) && os().exists(dev); }

}  // namespace

bool media_device_is_plain(const char *path) {
    if (!path || strncmp(path, "/dev/", 5) != 0) return false;
    size_t n = strlen(path);
    if (n <= 5 || n > kMediaDevPathMax) return false;
    for (const char *p = path + 5; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '/' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int checkFdisk(const char *prefix, char *dev, size_t size) {
    if (!prefix || !dev || size == 0) return -1;
    // What fdisk's listing told, from the kernel's tables: no process, no
    // disk opened (42 ms a pass with a stick in).
    std::string partitions;
    std::vector<std::string> whole_disks;
    if (os().read_file("/proc/partitions", &partitions, kPartitionsMax) != 0 ||
        os().list_dir("/sys/block", &whole_disks) != 0)
        return 0;
    FdiskListing listing;
    disk_listing_parse(partitions.data(), partitions.size(), whole_disks, prefix, &listing);
    if (listing.partition_line) {
        if (listing.partition[0] != '\0') put_dev(dev, size, listing.partition);
        if (usable(dev)) return 1;
        // A partition node that is missing: try the whole disk.
        if (listing.disk_named) put_dev(dev, size, listing.disk);
        return usable(dev) ? 1 : 0;
    }
    // No partition table: the stick is the whole disk.
    if (listing.disk_named) {
        put_dev(dev, size, listing.disk);
        if (usable(dev)) return 1;
    }
    return 0;
}
