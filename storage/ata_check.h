// diskmon: whether the SATA disk is mounted at "/media/ata_sda".
#pragma once

#include "task.h"

constexpr unsigned kAtaCheckMs = 3000;

// 1 when "mount |grep \"PATH\"" prints a line, 0 when it prints none or
// cannot be started, -1 for a null path.
int ata_mount_check(const char *path);
// One turn of the "CheckAta" task: the check, then the wait.
int ata_check_round();
// The "CheckAta" task's entry; never returns. The result is not acted on:
// what an unmounted disk should lead to is not settled on the device.
void *ata_check_task(void *arg);
// Start-up: the banner, then the task with the given entry. Returns the
// launcher's result.
int diskmon_start(task_entry entry);
// diskmon's program body: start-up, then an idle main thread.
[[noreturn]] void diskmon_main();
