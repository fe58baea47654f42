/*
 * Reduces the kernel's partition table to one disk path and one partition path. Each line yields a
 * name, which becomes a path and must pass the prefix filter; a whole disk then decides whether
 * the partition lines after it count, so a disk must come before its partitions.
 */
#include "disk_listing.h"

#include <string.h>

#include <algorithm>

namespace {

bool is_number(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The device name of a "major minor blocks name" line, "" for any other line.
std::string entry_name(const std::string &line) {
    std::string f[5];
    size_t n = 0, pos = 0;
    while (n < 5) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) break;
        size_t end = line.find_first_of(" \t", pos);
        f[n++] = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end == std::string::npos) break;
        pos = end;
    }
    // A fifth field stops the split with n at 5, so longer lines fail too; the header has four
    // fields but no numbers.
    if (n != 4 || !is_number(f[0]) || !is_number(f[1]) || !is_number(f[2])) return "";
    return f[3];
}

void copy_cut(char *dst, const std::string &s) {
    size_t n = std::min(s.size(), kMediaDevSize - 1);
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

}  // namespace

void disk_listing_parse(const char *partitions, size_t len,
                        const std::vector<std::string> &whole_disks, const char *prefix,
                        FdiskListing *ret, DiskSkip skip_disk, void *ctx) {
    memset(ret, 0, sizeof *ret);
    if (!partitions || !prefix) return;
    const std::string text(partitions, len);
    bool skipping = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string name = entry_name(text.substr(pos, end - pos));
        pos = end + 1;
        if (name.empty()) continue;
        std::string path = "/dev/" + name;
        std::replace(path.begin(), path.end(), '!', '/');
        if (path.find(prefix) == std::string::npos) continue;
        // Compared by name, not path: the name still has its '!', as /sys/block spells it.
        if (std::find(whole_disks.begin(), whole_disks.end(), name) != whole_disks.end()) {
            skipping = skip_disk && skip_disk(path.c_str(), ctx);
            if (skipping) continue;
            ret->disk_named = true;
            // A later disk overwrites this one: with sda, sdb, sdb1 listed, the result is /dev/sdb
            // and /dev/sdb1.
            copy_cut(ret->disk, path);
            continue;
        }
        if (skipping) continue;
        ret->partition_line = true;
        copy_cut(ret->partition, path);
        return;
    }
}
