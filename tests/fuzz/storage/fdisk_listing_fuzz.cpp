// fdisk's listing is outside input: whatever it holds, the reader stays in its
// buffers and hands back terminated texts.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fdisk_listing.h"
#include "media_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FdiskListing l;
    fdisk_listing_parse(reinterpret_cast<const char *>(data), size, &l);
    if (strnlen(l.partition, sizeof l.partition) >= sizeof l.partition) abort();
    if (strnlen(l.disk, sizeof l.disk) >= sizeof l.disk) abort();
    if (strchr(l.partition, ' ')) abort();
    if (!l.partition_line && l.partition[0]) abort();
    if (!l.disk_named && l.disk[0]) abort();
    (void)media_device_is_plain(l.partition);
    (void)media_device_is_plain(l.disk);
    return 0;
}
