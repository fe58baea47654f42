// diskmon: whether the SATA disk is mounted at "/media/ata_sda".
#pragma once

#include <string>

#include "task.h"

constexpr unsigned kAtaCheckMs = 3000;

// 1 when a line of the mount table text contains path anywhere (device,
// mount point, type or options), as "mount |grep \"PATH\"" found it; else 0.
int ata_mounts_contain(const std::string &table, const char *path);
// ata_mounts_contain over "/proc/self/mounts": 0 when it cannot be read,
// -1 for a null path.
int ata_mount_check(const char *path);
// One turn of the "CheckAta" task: the check, then a wait for the mount
// table to change (3 s when it cannot be watched).
int ata_check_round();
// The "CheckAta" task's entry; never returns. The result is not acted on:
// what an unmounted disk should lead to is not settled on the device.
void *ata_check_task(void *arg);
// Start-up: the banner, then the task with the given entry. Returns the
// launcher's result.
int diskmon_start(task_entry entry);
// diskmon's program body: start-up, then an idle main thread.
[[noreturn]] void diskmon_main();
