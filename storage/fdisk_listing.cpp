#include "fdisk_listing.h"

#include <string.h>

#include <string>

#include "lines.h"

namespace {

constexpr size_t kFdiskLineBuf = 1024;

// Copies [from, from+n) into a device buffer, cut to fit.
void copy_cut(char *dst, const char *from, size_t n) {
    if (n > kMediaDevSize - 1) n = kMediaDevSize - 1;
    memcpy(dst, from, n);
    dst[n] = '\0';
}

// "Disk /dev/sda: 7.5 GiB, ..." -> "/dev/sda": after the first space, up to
// the next colon. False when the line has no such part.
bool whole_disk_name(const char *line, char *dst) {
    const char *sp = strchr(line, ' ');
    if (!sp) return false;
    const char *colon = strchr(sp + 1, ':');
    if (!colon) return false;
    copy_cut(dst, sp + 1, static_cast<size_t>(colon - (sp + 1)));
    return true;
}

}  // namespace

void fdisk_listing_parse(const char *buf, size_t len, FdiskListing *ret) {
    memset(ret, 0, sizeof *ret);
    const std::string text(buf, len);
    char disk_line[kFdiskLineBuf] = {0};
    char line[kFdiskLineBuf];
    size_t pos = 0;
    while (next_line(text, &pos, line, sizeof line)) {
        if (strstr(line, "Disk")) {
            size_t n = strlen(line);
            memcpy(disk_line, line, n + 1);
            continue;
        }
        ret->partition_line = true;
        if (const char *sp = strchr(line, ' '))
            copy_cut(ret->partition, line, static_cast<size_t>(sp - line));
        break;
    }
    ret->disk_named = disk_line[0] != '\0' && whole_disk_name(disk_line, ret->disk);
}
