// diskmon: the mount check, its task's rounds and start-up.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "ata_check.h"
#include "mount_watch.h"
#include "os_fake.h"

namespace {

using Lines = std::vector<std::string>;

const char kMounts[] = "/proc/self/mounts";

// The mount table as the kernel writes it, with the SATA disk mounted.
const char kWithDisk[] =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "/dev/sda1 /media/ata_sda ext4 rw,relatime 0 0\n";
const char kWithoutDisk[] =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "tmpfs /media tmpfs rw,nosuid,nodev 0 0\n";

TEST(AtaCheck, MountTableSearch) {
    // What "mount |grep PATH" matched: the path anywhere in a line.
    const struct {
        const char *name;
        std::string table;
        int want;
    } cases[] = {
        {"mounted", kWithDisk, 1},
        {"absent", kWithoutDisk, 0},
        {"last line without a line end", "/dev/sda1 /media/ata_sda ext4 rw 0 0", 1},
        {"a longer path holding the text also counts", "/dev/sdb1 /media/ata_sda2 vfat rw 0 0\n", 1},
        {"in the options", "none /mnt fuse rw,source=/media/ata_sda 0 0\n", 1},
        {"a line longer than any buffer",
         "tmpfs /" + std::string(5000, 'x') + " tmpfs rw 0 0\nx /media/ata_sda ext4 rw 0 0\n", 1},
        {"split over two lines is no match", "/media/ata\n_sda\n", 0},
        {"empty table", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, ata_mounts_contain(c.table, "/media/ata_sda"));
    }
}

TEST(AtaCheck, MountCheckReadsTheKernelTableAndStartsNothing) {
    OsFake fake;
    fake.files[kMounts] = kWithDisk;
    EXPECT_EQ(1, ata_mount_check("/media/ata_sda"));
    fake.files[kMounts] = kWithoutDisk;
    EXPECT_EQ(0, ata_mount_check("/media/ata_sda"));
    fake.unreadable.insert(kMounts);
    EXPECT_EQ(0, ata_mount_check("/media/ata_sda"));
    EXPECT_EQ(-1, ata_mount_check(nullptr));
    EXPECT_TRUE(fake.effects().empty());  // no shell, no pipe
}

// The mount table's changes in virtual time: each wait sleeps until the next
// change in changes_at; -1 when the table cannot be watched.
struct MountWatchFake : MountWatch {
    explicit MountWatchFake(OsFake &f) : fake(f) { prev = mount_watch_install(this); }
    ~MountWatchFake() override { mount_watch_install(prev); }
    int wait_change() override {
        if (broken || changes_at.empty()) return -1;
        long long t = changes_at.front();
        changes_at.erase(changes_at.begin());
        size_t at = fake.log.size();
        if (t > fake.now_ms) fake.sleep_ms(static_cast<unsigned>(t - fake.now_ms));
        fake.log.resize(at);
        fake.log.push_back("mounts changed at " + std::to_string(t));
        return 1;
    }
    OsFake &fake;
    bool broken = false;
    std::vector<long long> changes_at;
    MountWatch *prev;
};

TEST(AtaCheck, RoundsLookAgainOnlyWhenTheMountTableChanges) {
    OsFake fake;
    MountWatchFake watch(fake);
    fake.files[kMounts] = kWithDisk;
    watch.changes_at = {0, 60000, 3600000};
    fake.at(60000, [&] { fake.files[kMounts] = kWithoutDisk; });
    EXPECT_EQ(1, ata_check_round());
    EXPECT_EQ(1, ata_check_round());
    EXPECT_EQ(0, ata_check_round());
    // Three checks in an hour, no sleep of its own; nothing reported.
    EXPECT_EQ((Lines{"mounts changed at 0", "mounts changed at 60000", "mounts changed at 3600000"}),
              fake.effects());
    EXPECT_EQ(3600000, fake.now_ms);
}

TEST(AtaCheck, WithoutTheWatchEveryThreeSeconds) {
    OsFake fake;
    MountWatchFake watch(fake);
    watch.broken = true;
    fake.files[kMounts] = kWithDisk;
    EXPECT_EQ(1, ata_check_round());
    fake.files[kMounts] = kWithoutDisk;
    EXPECT_EQ(0, ata_check_round());
    EXPECT_EQ((Lines{"sleep 3000", "sleep 3000"}), fake.effects());
}

std::promise<size_t> *g_started;
OsFake *g_fake;

void *record_start(void *arg) {
    // What the transcript held when the task began.
    g_started->set_value(arg == nullptr ? g_fake->log.size() : 999);
    return nullptr;
}

TEST(AtaCheck, BannerOnceBeforeTheTaskStarts) {
    OsFake fake;
    std::promise<size_t> started;
    g_started = &started;
    g_fake = &fake;
    EXPECT_NE(0, diskmon_start(record_start));
    EXPECT_EQ(1u, started.get_future().get());  // the banner, and a null argument
    EXPECT_EQ(Lines{"out: hello StartCheckSata!\n"}, fake.effects());
}

}  // namespace
