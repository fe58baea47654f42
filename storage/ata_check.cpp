#include "ata_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "log.h"
#include "mount_watch.h"
#include "os.h"

namespace {

constexpr const char *kAtaMountPoint = "/media/ata_sda";
// The table is small; this only bounds a runaway read.
constexpr size_t kMountTableMax = 1 << 20;
constexpr unsigned kIdleMs = 100 * 1000;

}  // namespace

int ata_mounts_contain(const std::string &table, const char *path) {
    if (!path) return 0;
    // A line holds it exactly when the text does: the path has no line break
    // (with one, no line can hold it).
    if (strchr(path, '\n')) return 0;
    if (path[0] == '\0') return table.find_first_not_of('\n') != std::string::npos ? 1 : 0;
    return table.find(path) != std::string::npos ? 1 : 0;
}

int ata_mount_check(const char *path) {
    if (!path) return -1;
    std::string table;
    if (os().read_file("/proc/self/mounts", &table, kMountTableMax) != 0) return 0;
    return ata_mounts_contain(table, path);
}

int ata_check_round() {
    int mounted = ata_mount_check(kAtaMountPoint);
    // Nothing acts on the result, so the table is looked at again only when
    // it changes; without the watch, every 3 s as before.
    if (mount_watch().wait_change() < 0) os().sleep_ms(kAtaCheckMs);
    return mounted;
}

void *ata_check_task(void *) {
    for (;;) (void)ata_check_round();
}

int diskmon_start(task_entry entry) {
    print_out("hello StartCheckSata!\n");
    return create_task("CheckAta", 50, 0, 10240, entry, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void diskmon_main() {
    (void)diskmon_start(ata_check_task);
    for (;;) os().sleep_ms(kIdleMs);
}
