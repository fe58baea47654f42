// mediamon's passes and its update trigger, in virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media_device.h"
#include "media_monitor.h"
#include "media_sim.h"
#include "os_fake.h"
#include "usb_update.h"

namespace {

using Lines = std::vector<std::string>;

// One row of the table: setup fills a fresh device, one pass runs over it, and want is compared
// with the recorded lines in order. An empty want asserts that the pass changes nothing.
struct PassCase {
    const char *name;
    std::function<void(MediaSim &)> setup;
    Lines want;  // the shell lines of one pass, in order (no other process starts)
};

// Each row sets up its own state, so rows do not depend on one another. Together they give the
// rules of a pass: USB before the SD card, a partition before its whole disk, and a mount point
// released once its medium is gone or no longer usable.
TEST(MediaMonitorPass, Table) {
    const PassCase cases[] = {
        {"USB stick with one partition",
         [](MediaSim &s) {
             // set_disks lists the disks without creating device nodes, which is why the nodes are
             // added by hand. The row "disk listed but no node left" relies on the difference.
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             s.add_node("/dev/sda");
             s.add_node("/dev/sda1");
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb"}},
        {"USB stick without a partition table",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kStickNoTable);
             s.add_node("/dev/sda");
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda /media/usb"}},
        {"partition path missing: the whole disk",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             // sda1 is in the disk table but has no node, so the pass falls back to /dev/sda.
             s.add_node("/dev/sda");
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda /media/usb"}},
        {"SATA disk and stick: the first partition listed is mounted",
         [](MediaSim &s) {
             s.set_diskstats(std::string(kDiskstatsUsb) + "   8      16 sdb 1 0 1 0 0 0 0 0 0 0 0\n");
             // Neither disk is given a place, so neither can be resolved and the pass cannot tell
             // the SATA disk from the stick. The listing order decides: sda1 comes before sdb1.
             s.set_disks(kSataAndStick);
             for (const char *n : {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}) s.add_node(n);
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb"}},
        {"SATA disk placed on its controller and a stick on USB: the stick is mounted",
         [](MediaSim &s) {
             s.set_diskstats(std::string(kDiskstatsUsb) + "   8      16 sdb 1 0 1 0 0 0 0 0 0 0 0\n");
             s.set_disks(kSataAndStick);
             for (const char *n : {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}) s.add_node(n);
             // The tables and nodes are those of the row above. With sda placed on the SATA
             // controller it is passed over although it is listed first, and sdb1 gets the mount
             // point.
             s.sata_disk("sda");
             s.usb_disk("sdb");
             s.add_mount("/dev/sda1", "/media/ata_sda");
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sdb1 /media/usb"}},
        {"the device's own disk alone, mounted at its place: never the stick",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks({std::string("major minor  #blocks  name\n\n") + "   8 0 488386584 sda\n   8 1 488385560 sda1\n", {"sda"}});
             s.add_node("/dev/sda");
             s.add_node("/dev/sda1");
             s.sata_disk("sda");
             s.add_mount("/dev/sda1", "/media/ata_sda");
         },
         {}},
        {"the device's own disk without a partition table: no mount tried",
         [](MediaSim &s) {
             s.set_diskstats("   8       0 sda 120 0 4096 30 0 0 0 0 0 40 30\n");
             s.set_disks({std::string("major minor  #blocks  name\n\n") + "   8 0 65536 sda\n", {"sda"}});
             s.add_node("/dev/sda");
             // The fallback to the whole disk would apply here, so the SATA placement has to stop
             // that as well.
             s.sata_disk("sda");
         },
         {}},
        {"the device's own disk found at /media/usb: unmounted from there",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             s.add_node("/dev/sda");
             s.add_node("/dev/sda1");
             // With the same tables and nodes the first row mounts sda1 as a stick. The placement
             // alone makes it the device's own disk, so its mount is undone and no new one
             // follows.
             s.sata_disk("sda");
             s.add_mount("/dev/sda1", "/media/usb");
         },
         {"sh: umount /media/usb"}},
        {"stick present and mounted: nothing to do",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             s.add_node("/dev/sda1");
             s.add_mount("/dev/sda1", "/media/usb");
         },
         {}},
        {"stick removed while mounted",
         [](MediaSim &s) { s.add_mount("/dev/sda1", "/media/usb"); },
         {"sh: umount /media/usb"}},
        {"disk listed but no node left: unmounted",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             s.add_mount("/dev/sda1", "/media/usb");
         },
         {"sh: umount /media/usb"}},
        {"disk table unreadable: a mounted stick is unmounted",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             // The node and the mount are still there, yet a failed read counts as no disk rather
             // than as no change.
             s.disks_unreadable();
             s.add_node("/dev/sda1");
             s.add_mount("/dev/sda1", "/media/usb");
         },
         {"sh: umount /media/usb"}},
        {"a second stick's mount point counts as mounted",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             s.add_node("/dev/sda1");
             // The table is searched for the text "/media/usb", which is also found inside
             // "/media/usb2", so sda1 is not mounted although its own mount point is free.
             s.add_mount("/dev/sdb1", "/media/usb2");
         },
         {}},
        {"mount table unreadable: mounted again",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks(kUsbStick);
             s.add_node("/dev/sda1");
             s.add_mount("/dev/sda1", "/media/usb");
             s.fake.unreadable.insert("/proc/mounts");
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb"}},
        {"unsafe device name in the disk table: never in a command line",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsUsb);
             // Both names hold shell characters and both have nodes, so only the check of the name
             // keeps them out of a command. With no usable disk left the mount point is released,
             // by a command that holds no device name.
             s.set_disks({"major minor  #blocks  name\n\n   8 0 1 sd$(reboot)\n   8 1 1 sda1;reboot\n",
                          {"sd$(reboot)"}});
             s.add_node("/dev/sd$(reboot)");
             s.add_node("/dev/sda1;reboot");
             s.add_mount("/dev/sda1", "/media/usb");
         },
         {"sh: umount /media/usb"}},
        {"the longest device path taken keeps its whole mount line",
         [](MediaSim &s) {
             // "/dev/" is 5 characters and "sd" is 2; with kMediaDevPathMax - 7 letters after them
             // the path is exactly kMediaDevPathMax long, and its mount line must still come out
             // uncut.
             const std::string disk = "sd" + std::string(kMediaDevPathMax - 7, 'z');
             s.set_diskstats(kDiskstatsUsb);
             s.set_disks({"major minor  #blocks  name\n\n   8 0 65536 " + disk + "\n", {disk}});
             s.add_node("/dev/" + disk);
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sd" +
              std::string(kMediaDevPathMax - 7, 'z') + " /media/usb"}},
        {"SD card",
         [](MediaSim &s) {
             // Unlike USB, a card is unmounted by device before the mkdir even when nothing is
             // mounted, and its mount options have no iocharset.
             s.set_diskstats(kDiskstatsSd);
             s.set_disks(kSdCard);
             s.add_node("/dev/mmcblk0");
             s.add_node("/dev/mmcblk0p1");
         },
         {"sh: umount /dev/mmcblk0p1", "sh: mkdir -p -m 755 /media/sdcard",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022 /dev/mmcblk0p1 /media/sdcard"}},
        {"SD card: its place (not USB) does not matter",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsSd);
             s.set_disks(kSdCard);
             s.add_node("/dev/mmcblk0p1");
             s.sysfs["mmcblk0"] = "/sys/devices/pci0000:00/0000:00:04.0/mmc_host/mmc0/mmc0:4567/block/mmcblk0";
         },
         {"sh: umount /dev/mmcblk0p1", "sh: mkdir -p -m 755 /media/sdcard",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022 /dev/mmcblk0p1 /media/sdcard"}},
        {"SD card mounted elsewhere only",
         [](MediaSim &s) {
             s.set_diskstats(kDiskstatsSd);
             s.set_disks(kSdCard);
             s.add_node("/dev/mmcblk0p1");
             // What counts is the mount point /media/sdcard, not the device. The card is in use
             // elsewhere, so the leading umount frees it before it is mounted at its own place.
             s.add_mount("/dev/mmcblk0p1", "/run/media/card");
         },
         {"sh: umount /dev/mmcblk0p1", "sh: mkdir -p -m 755 /media/sdcard",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022 /dev/mmcblk0p1 /media/sdcard"}},
        {"SD card removed while mounted",
         [](MediaSim &s) { s.add_mount("/dev/mmcblk0p1", "/media/sdcard"); },
         {"sh: umount /media/sdcard"}},
        {"stick and card together: USB first",
         [](MediaSim &s) {
             s.set_diskstats(std::string(kDiskstatsUsb) + kDiskstatsSd);
             s.set_disks(kStickAndSdCard);
             s.add_node("/dev/sda1");
             s.add_node("/dev/mmcblk0p1");
         },
         {"sh: mkdir -p -m 755 /media/usb",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb",
          "sh: umount /dev/mmcblk0p1", "sh: mkdir -p -m 755 /media/sdcard",
          "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022 /dev/mmcblk0p1 /media/sdcard"}},
        {"nothing plugged in, nothing mounted", [](MediaSim &) {}, {}},
    };
    for (const PassCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no file, mount or log line carries over. The fake comes
        // first because the sim keeps a reference to it; destruction runs in the opposite order.
        OsFake fake;
        MediaSim sim(fake);
        c.setup(sim);
        media_monitor_pass();
        EXPECT_EQ(c.want, fake.effects());
    }
}

// Fake and sim live through a whole test, so mounts, the flag file and the virtual clock carry
// over from one round to the next. A round makes its pass, sleeps 3000 ms and then acts on the
// marker and the flag, which fixes the order of the expected lines.
class MediaMonitorRounds : public ::testing::Test {
protected:
    OsFake fake;
    MediaSim sim{fake};
    // The update trigger treats the first round after a start differently and keeps that state
    // outside the fixture, so it is reset before each test.
    void SetUp() override { usb_update_restart(); }
    void plug_stick(bool marker) {
        sim.set_diskstats(kDiskstatsUsb);
        sim.set_disks(kUsbStick);
        sim.add_node("/dev/sda");
        sim.add_node("/dev/sda1");
        sim.stick_marker = marker;
    }
    // The mount is left in place, as when a stick is pulled out by hand: the next round has to
    // find the disk gone and unmount it.
    void pull_stick() {
        sim.set_diskstats(kDiskstatsNone);
        sim.set_disks(kNoDisks);
        sim.remove_node("/dev/sda");
        sim.remove_node("/dev/sda1");
    }
    // take() empties the whole log, so each call returns the lines of this round only; lines of
    // other kinds are dropped.
    Lines round() {
        media_monitor_round();
        return fake.take({"sh:", "sleep"});
    }
};

// The first round mounts the stick but does not act on the marker; the second does. The clock adds
// up from the sleeps: 3000 after round one, then 3000 more and the 2000 before the reboot give
// 8000.
TEST_F(MediaMonitorRounds, MarkerAtStartRebootsOnceAtTheEndOfTheSecondPass) {
    plug_stick(true);
    EXPECT_EQ((Lines{"sh: mkdir -p -m 755 /media/usb",
                     "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb",
                     "sleep 3000"}),
              round());
    EXPECT_EQ(3000, fake.now_ms);
    EXPECT_FALSE(sim.flag_file());

    EXPECT_EQ((Lines{"sleep 3000", "sh: touch /var/blue_crest_update_flag", "sh: sync",
                     "sleep 2000", "sh: reboot recovery"}),
              round());
    EXPECT_EQ(8000, fake.now_ms);
    EXPECT_TRUE(sim.flag_file());

    // The reboot has not ended us yet: the flag keeps the trigger quiet.
    for (int i = 0; i < 3; i++) EXPECT_EQ(Lines{"sleep 3000"}, round());
}

TEST_F(MediaMonitorRounds, FlagPresentWithMarkerDoesNothingOnEveryPass) {
    plug_stick(true);
    fake.files["/var/blue_crest_update_flag"] = "";
    round();
    for (int i = 0; i < 4; i++) EXPECT_EQ(Lines{"sleep 3000"}, round());
    EXPECT_TRUE(sim.flag_file());
}

TEST_F(MediaMonitorRounds, MarkerGoneWithTheStickRemovesTheFlag) {
    plug_stick(true);
    fake.files["/var/blue_crest_update_flag"] = "";
    round();
    round();
    pull_stick();
    // The umount takes the marker out of sight, so the check after the sleep in the same round
    // already misses it and removes the flag.
    EXPECT_EQ((Lines{"sh: umount /media/usb", "sleep 3000", "sh: rm -rf /var/blue_crest_update_flag",
                     "sh: sync"}),
              round());
    EXPECT_FALSE(sim.flag_file());
    EXPECT_EQ(Lines{"sleep 3000"}, round());

    // The next stick with a marker triggers again.
    plug_stick(true);
    // Mount and reboot now fall in one round: the trigger was not restarted, and the first round's
    // exception is granted once per start.
    EXPECT_EQ((Lines{"sh: mkdir -p -m 755 /media/usb",
                     "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb",
                     "sleep 3000", "sh: touch /var/blue_crest_update_flag", "sh: sync",
                     "sleep 2000", "sh: reboot recovery"}),
              round());
}

TEST_F(MediaMonitorRounds, FlagWithoutMarkerIsRemovedOnlyAfterTheFirstPass) {
    fake.files["/var/blue_crest_update_flag"] = "";
    EXPECT_EQ(Lines{"sleep 3000"}, round());
    EXPECT_TRUE(sim.flag_file());
    EXPECT_EQ((Lines{"sleep 3000", "sh: rm -rf /var/blue_crest_update_flag", "sh: sync"}),
              round());
}

TEST_F(MediaMonitorRounds, StickWithoutMarkerNeverTriggers) {
    plug_stick(false);
    round();
    for (int i = 0; i < 3; i++) EXPECT_EQ(Lines{"sleep 3000"}, round());
    EXPECT_FALSE(sim.flag_file());
}

// The table is kept between passes and read again on the kernel's report of
// a change: a change made by another program is seen at the next pass, and a
// quiet pass reads no table.
TEST_F(MediaMonitorRounds, MountTableReadAgainOnlyAfterAChange) {
    const Lines mount = {"sh: mkdir -p -m 755 /media/usb",
                         "sh: mount -t auto -o nosuid,nodev,uid=0,gid=0,umask=022,iocharset=utf8 /dev/sda1 /media/usb", "sleep 3000"};
    plug_stick(false);
    EXPECT_EQ(mount, round());
    sim.umount("/media/usb");
    EXPECT_EQ(mount, round());

    // Unreadable but unchanged: the copy from the stick's mount serves.
    fake.unreadable.insert("/proc/mounts");
    EXPECT_EQ(Lines{"sleep 3000"}, round());
    // Changed and unreadable: not mounted, as the written rule says; the
    // failed read is not kept, so the next pass reads again without a change.
    sim.umount("/media/usb");
    EXPECT_EQ(mount, round());
    fake.unreadable.erase("/proc/mounts");
    EXPECT_EQ(Lines{"sleep 3000"}, round());
    EXPECT_TRUE(sim.is_mounted("/media/usb"));

    // Without the kernel's reports the table is read on every pass.
    sim.mounts_unwatchable = true;
    fake.unreadable.insert("/proc/mounts");
    // The stick is still mounted; the mount lines appear because the table is read again, the read
    // fails, and that counts as not mounted.
    EXPECT_EQ(mount, round());
}

// Thrown from a timed event to get out of mediamon_main(), whose loop does not end by itself in
// this test.
struct StopLoop {};

TEST(MediamonMain, BannerThenTheLoop) {
    OsFake fake;
    MediaSim sim(fake);
    usb_update_restart();
    // Each round sleeps 3000 ms, so the third sleep reaches 9000 and the event fires inside it. A
    // sleep is logged before the clock moves, hence three sleep lines and nothing after them.
    fake.at(9000, [] { throw StopLoop{}; });
    EXPECT_THROW(mediamon_main(), StopLoop);
    EXPECT_EQ((Lines{"out: hello StartCheckSata!\n", "sleep 3000", "sleep 3000", "sleep 3000"}),
              fake.effects());
}

}  // namespace
