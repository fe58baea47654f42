// CPU time of mediamon's own logic for one pass against a device's tables
// held in memory (the recording fake): a mount table of 30 entries, disk
// statistics of 20 devices, fdisk's listing of a SATA disk and a stick. The
// cost of the fdisk pipe's processes is not included: see footprint.sh.
// Whether the mount table changed is asked of the real kernel (poll on this
// process's /proc/self/mounts, which does not change): the fake's table is
// read at the first pass only, as on a quiet device, and the two polls are
// the pass's only system calls here. The kernel's cost of producing the
// tables a pass no longer reads shows only in footprint.sh.
//
//   build/bench/storage/mediamon_bench
#include <benchmark/benchmark.h>

#include <string>

#include "media_monitor.h"
#include "os_fake.h"

namespace {

void setup(OsFake &fake, bool stick_mounted) {
    std::string mounts;
    for (int i = 0; i < 28; i++)
        mounts += "tmpfs /run/unit" + std::to_string(i) + " tmpfs rw,nosuid,nodev,relatime 0 0\n";
    mounts += "/dev/sdb1 /media/ata_sda ext4 rw,relatime 0 0\n";
    if (stick_mounted) mounts += "/dev/sda1 /media/usb vfat rw,relatime,fmask=0000 0 0\n";
    fake.files["/proc/mounts"] = mounts;
    std::string stats;
    for (int i = 0; i < 16; i++)
        stats += "   1       " + std::to_string(i) + " ram" + std::to_string(i) +
                 " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    stats += "   8       0 sda 120 0 4096 30 0 0 0 0 0 40 30 0 0 0 0 0 0\n"
             "   8       1 sda1 100 0 3900 25 0 0 0 0 0 35 25 0 0 0 0 0 0\n"
             "   8      16 sdb 220 0 8096 60 0 0 0 0 0 80 60 0 0 0 0 0 0\n"
             "   8      17 sdb1 200 0 7900 55 0 0 0 0 0 75 55 0 0 0 0 0 0\n";
    fake.files["/proc/diskstats"] = stats;
    fake.pipes["fdisk -l |grep \"/dev/sd\""] = {
        {"Disk /dev/sda: 7.47 GiB, 8019509248 bytes, 15663104 sectors\n"
         "/dev/sda1        2048 15663103 15661056  7.5G  c W95 FAT32 (LBA)\n"
         "Disk /dev/sdb: 465.76 GiB, 500107862016 bytes, 976773168 sectors\n"
         "/dev/sdb1        2048 976773167 976771120 465.8G 83 Linux\n",
         0}};
    fake.files["/dev/sda1"] = "";
}

// Stick in and mounted: the steady state of a pass.
void BM_MediamonPassSteady(benchmark::State &state) {
    OsFake fake;
    setup(fake, true);
    for (auto _ : state) {
        media_monitor_pass();
        fake.log.clear();
    }
}
BENCHMARK(BM_MediamonPassSteady)->Unit(benchmark::kMicrosecond);

// Nothing plugged in: only the two tables are read.
void BM_MediamonPassEmpty(benchmark::State &state) {
    OsFake fake;
    setup(fake, false);
    fake.files["/proc/diskstats"] = "   1       0 ram0 0 0 0 0 0 0 0 0 0 0 0\n";
    for (auto _ : state) {
        media_monitor_pass();
        fake.log.clear();
    }
}
BENCHMARK(BM_MediamonPassEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
