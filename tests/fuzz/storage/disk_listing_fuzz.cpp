// /proc/partitions is outside input as fdisk's listing was: whatever it holds,
// the reader stays in its buffers and hands back terminated texts.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "disk_listing.h"
#include "media_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<std::string> whole = {"sda", "sdb", "mmcblk0", "mmcblk0boot0"};
    for (const char *prefix : {"/dev/sd", "/dev/mmcblk0"}) {
        FdiskListing l;
        disk_listing_parse(reinterpret_cast<const char *>(data), size, whole, prefix, &l);
        if (strnlen(l.partition, sizeof l.partition) >= sizeof l.partition) abort();
        if (strnlen(l.disk, sizeof l.disk) >= sizeof l.disk) abort();
        if (!l.partition_line && l.partition[0]) abort();
        if (!l.disk_named && l.disk[0]) abort();
        // Passing over disks keeps the same bounds.
        FdiskListing k;
        disk_listing_parse(reinterpret_cast<const char *>(data), size, whole, prefix, &k,
                           [](const char *disk, void *) { return strlen(disk) % 2 == 1; }, nullptr);
        if (strnlen(k.partition, sizeof k.partition) >= sizeof k.partition) abort();
        if (!k.partition_line && k.partition[0]) abort();
        (void)media_device_is_plain(l.partition);
        (void)media_device_is_plain(l.disk);
    }
    return 0;
}
