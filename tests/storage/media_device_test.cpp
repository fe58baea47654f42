// Picking the medium's device from fdisk's listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_device.h"
#include "media_sim.h"
#include "os_fake.h"

namespace {

TEST(MediaDevice, PlainDevicePaths) {
    const std::string at_limit = "/dev/" + std::string(kMediaDevPathMax - 5, 'a');
    struct Case {
        std::string path;
        bool plain;
    };
    const Case cases[] = {
        {"/dev/sda1", true},
        {"/dev/mmcblk0p1", true},
        {"/dev/disk/by-id/usb-SanDisk_Cruzer-0_0-part1", true},
        {at_limit, true},
        {at_limit + "a", false},  // the mount line would no longer fit its buffer
        {"/dev/", false},
        {"/dev", false},
        {"", false},
        {"dev/sda1", false},
        {"/media/sda1", false},
        {"/dev/sda1;reboot", false},
        {"/dev/sd$(reboot)", false},
        {"/dev/sda1 /media/x", false},
        {"/dev/../etc/shadow", false},
        {"/dev/sda\n1", false},
        {"/dev/sda1\t", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.plain, media_device_is_plain(c.path.c_str()));
    }
    EXPECT_FALSE(media_device_is_plain(nullptr));
}

struct LookupCase {
    const char *name;
    std::string listing;
    std::vector<std::string> nodes;
    int want;
    std::string dev;
};

TEST(MediaDevice, CheckFdiskTable) {
    const std::string disk = "Disk /dev/sda: 7.47 GiB, 8019509248 bytes, 15663104 sectors\n";
    const std::string long_node = "/dev/sd" + std::string(kMediaDevPathMax - 6, 'x');
    const LookupCase cases[] = {
        {"one partition", kListingUsbStick, {"/dev/sda", "/dev/sda1"}, 1, "/dev/sda1"},
        {"no partition table: the whole disk", kListingStickNoTable, {"/dev/sda"}, 1, "/dev/sda"},
        {"missing partition node: the whole disk", kListingUsbStick, {"/dev/sda"}, 1, "/dev/sda"},
        {"neither node exists", kListingUsbStick, {}, 0, "/dev/sda"},
        {"disk without table and without node", kListingStickNoTable, {}, 0, "/dev/sda"},
        {"several disks: the first partition line decides", kListingSataAndStick,
         {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}, 1, "/dev/sda1"},
        {"several disks, first partition missing: its own disk", kListingSataAndStick,
         {"/dev/sda", "/dev/sdb", "/dev/sdb1"}, 1, "/dev/sda"},
        {"nothing listed", "", {"/dev/sda"}, 0, ""},
        {"SD card lines are filtered out by the grep", kListingSdCard, {"/dev/mmcblk0p1"}, 0, ""},
        {"unsafe partition path: the whole disk instead",
         disk + "/dev/sd$(reboot) 2048 100 98 1G c W95\n", {"/dev/sda", "/dev/sd$(reboot)"}, 1,
         "/dev/sda"},
        {"unsafe partition path, no usable disk: not found",
         "Disk /dev/sd;reboot: 1 GB\n/dev/sd`reboot` 2048\n",
         {"/dev/sd;reboot", "/dev/sd`reboot`"}, 0, "/dev/sd;reboot"},
        {"unsafe whole-disk path: not found", "Disk /dev/sda|reboot: 1 GB\n",
         {"/dev/sda|reboot"}, 0, "/dev/sda|reboot"},
        {"path too long for the mount line: not found", "Disk " + long_node + ": 1 GB\n",
         {long_node}, 0, long_node},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        MediaSim sim(fake);
        sim.fdisk_listing = c.listing;
        for (const auto &n : c.nodes) sim.add_node(n);
        char dev[kMediaDevSize] = {0};
        EXPECT_EQ(c.want, checkFdisk("/dev/sd", dev, sizeof dev));
        EXPECT_EQ(c.dev, std::string(dev));
        EXPECT_EQ(std::vector<std::string>{"pipe: fdisk -l |grep \"/dev/sd\""}, fake.effects());
    }
}

TEST(MediaDevice, SysfsPathOnUsb) {
    const struct {
        const char *path;
        bool usb;
    } cases[] = {
        {"/sys/devices/pci0000:00/0000:00:03.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", true},
        {"/sys/devices/platform/soc/1c1b000.usb/usb3/3-1/3-1:1.0/host0/target0:0:0/0:0:0:0/block/sda", true},
        {"/sys/devices/usb1", true},
        {"/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", false},
        {"/sys/devices/platform/soc/1c1b000.usb/ata1/block/sda", false},  // "usb" in a controller's name only
        {"/sys/devices/usb/block/sda", false},
        {"/sys/devices/usbx1/block/sda", false},
        {"/sys/devices/usb1x/block/sda", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(c.usb, media_sysfs_on_usb(c.path));
    }
}

// The device's own SATA disk is a /dev/sd disk too: the stick's lookup passes
// over it; a disk whose place the kernel does not tell counts as a stick, as
// the listing alone would decide.
TEST(MediaDevice, StickLookupPassesOverTheOwnDisk) {
    const std::string sata_unpartitioned = "Disk /dev/sda: 64 MiB, 67108864 bytes, 131072 sectors\n";
    const std::string sata_and_stick = kListingSataAndStick;
    const struct {
        const char *name;
        std::string listing;
        void (*place)(MediaSim &);
        int want;
        std::string dev;
    } cases[] = {
        {"SATA disk and stick", kListingSataAndStick,
         [](MediaSim &s) {
             s.sata_disk("sda");
             s.usb_disk("sdb");
         },
         1, "/dev/sdb1"},
        {"SATA disk alone", sata_and_stick.substr(0, sata_and_stick.find("\n\n") + 1),
         [](MediaSim &s) { s.sata_disk("sda"); }, 0, ""},
        {"unpartitioned SATA disk alone", sata_unpartitioned, [](MediaSim &s) { s.sata_disk("sda"); }, 0, ""},
        {"unpartitioned SATA disk and a stick without a table",
         sata_unpartitioned + "Disk /dev/sdb: 7.47 GiB, 8019509248 bytes, 15663104 sectors\n",
         [](MediaSim &s) {
             s.sata_disk("sda");
             s.usb_disk("sdb");
         },
         1, "/dev/sdb"},
        {"stick as sda", kListingUsbStick, [](MediaSim &s) { s.usb_disk("sda"); }, 1, "/dev/sda1"},
        {"places unknown: the first partition line decides", kListingSataAndStick, [](MediaSim &) {}, 1,
         "/dev/sda1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        MediaSim sim(fake);
        sim.fdisk_listing = c.listing;
        for (const char *n : {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}) sim.add_node(n);
        c.place(sim);
        char dev[kMediaDevSize] = {0};
        EXPECT_EQ(c.want, checkFdisk("/dev/sd", dev, sizeof dev, kMediaUsbDisks));
        EXPECT_EQ(c.dev, std::string(dev));
    }
}

TEST(MediaDevice, PipeFailureAndNullPrefix) {
    OsFake fake;
    MediaSim sim(fake);
    sim.fdisk_listing = kListingUsbStick;
    sim.add_node("/dev/sda1");
    sim.fdisk_fails = true;
    char dev[kMediaDevSize] = {0};
    EXPECT_EQ(0, checkFdisk("/dev/sd", dev, sizeof dev));
    EXPECT_STREQ("", dev);
    EXPECT_EQ(-1, checkFdisk(nullptr, dev, sizeof dev));
    EXPECT_EQ(1u, fake.effects({"pipe:"}).size());
}

}  // namespace
