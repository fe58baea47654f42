#include "media_device.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "disk_listing.h"
#include "media_os.h"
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

bool media_sysfs_on_usb(const char *path) {
    if (!path) return false;
    for (const char *p = strstr(path, "/usb"); p; p = strstr(p + 1, "/usb")) {
        const char *d = p + 4;
        if (*d < '0' || *d > '9') continue;
        while (*d >= '0' && *d <= '9') d++;
        if (*d == '/' || *d == '\0') return true;
    }
    return false;
}

bool media_disk_is_own(const char *disk) {
    if (!media_device_is_plain(disk)) return false;
    std::string sys = std::string("/sys/block/") + (strrchr(disk, '/') + 1);
    std::string place;
    if (media_os().real_path(sys.c_str(), &place) != 0) return false;
    return !media_sysfs_on_usb(place.c_str());
}

namespace {

bool skip_own_disk(const char *disk, void *) { return media_disk_is_own(disk); }

}  // namespace

int checkFdisk(const char *prefix, char *dev, size_t size, MediaDisks disks) {
    if (!prefix || !dev || size == 0) return -1;
    // What fdisk's listing told, from the kernel's tables: no process, no
    // disk opened (42 ms a pass with a stick in).
    std::string partitions;
    std::vector<std::string> whole_disks;
    if (os().read_file("/proc/partitions", &partitions, kPartitionsMax) != 0 ||
        os().list_dir("/sys/block", &whole_disks) != 0)
        return 0;
    FdiskListing listing;
    disk_listing_parse(partitions.data(), partitions.size(), whole_disks, prefix, &listing,
                       disks == kMediaUsbDisks ? skip_own_disk : nullptr);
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
