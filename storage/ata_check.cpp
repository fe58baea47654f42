#include "ata_check.h"

#include <stdio.h>

#include <string>

#include "lines.h"
#include "log.h"
#include "os.h"

namespace {

constexpr const char *kAtaMountPoint = "/media/ata_sda";
constexpr size_t kAtaLineBuf = 1024;
constexpr unsigned kIdleMs = 100 * 1000;

}  // namespace

int ata_mount_check(const char *path) {
    if (!path) return -1;
    char cmd[64] = {0};
    snprintf(cmd, sizeof cmd, "mount |grep \"%s\"", path);
    std::string out;
    if (os().pipe_read(cmd, &out, kAtaLineBuf) == -1) return 0;
    char line[kAtaLineBuf] = {0};
    size_t pos = 0;
    next_line(out, &pos, line, sizeof line);
    return line[0] != '\0' ? 1 : 0;
}

int ata_check_round() {
    int mounted = ata_mount_check(kAtaMountPoint);
    os().sleep_ms(kAtaCheckMs);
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
