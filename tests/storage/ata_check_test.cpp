// diskmon: the mount check, its task's rounds and start-up.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "ata_check.h"
#include "os_fake.h"

namespace {

using Lines = std::vector<std::string>;

const char kCheckCmd[] = "mount |grep \"/media/ata_sda\"";

TEST(AtaCheck, MountCheckTable) {
    struct Case {
        const char *name;
        PipeReply reply;
        int want;
    };
    const Case cases[] = {
        {"mounted", {"/dev/sda1 on /media/ata_sda type ext4 (rw,relatime)\n", 0}, 1},
        {"mounted, grep output without a line end", {"/dev/sda1 on /media/ata_sda type ext4", 0}, 1},
        {"absent: grep prints nothing and fails", {"", 1 << 8}, 0},
        {"pipe cannot be started", {"", -1}, 0},
        {"a longer path holding the text also counts",
         {"/dev/sdb1 on /media/ata_sda2 type vfat (rw)\n", 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        fake.pipes[kCheckCmd] = {c.reply};
        EXPECT_EQ(c.want, ata_mount_check("/media/ata_sda"));
        EXPECT_EQ(Lines{std::string("pipe: ") + kCheckCmd}, fake.effects());
    }
    OsFake fake;
    EXPECT_EQ(-1, ata_mount_check(nullptr));
    EXPECT_TRUE(fake.effects().empty());
}

TEST(AtaCheck, RoundsReportNothingWhateverTheState) {
    OsFake fake;
    fake.pipes[kCheckCmd] = {{"/dev/sda1 on /media/ata_sda type ext4 (rw)\n", 0}, {"", 1 << 8}};
    EXPECT_EQ(1, ata_check_round());
    EXPECT_EQ(0, ata_check_round());
    EXPECT_EQ(0, ata_check_round());
    EXPECT_EQ((Lines{std::string("pipe: ") + kCheckCmd, "sleep 3000", std::string("pipe: ") + kCheckCmd,
                     "sleep 3000", std::string("pipe: ") + kCheckCmd, "sleep 3000"}),
              fake.effects());
    EXPECT_EQ(9000, fake.now_ms);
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
