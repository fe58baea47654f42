// Picking the medium's device from the kernel's disk tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_device.h"
#include "media_sim.h"
#include "os_fake.h"

namespace {

TEST(MediaDevice, PlainDevicePaths) {
    // "/dev/" takes 5 characters, so this path is exactly kMediaDevPathMax long. It is the longest
    // one accepted; one more letter is refused.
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
    // Tested apart from the table because Case holds a std::string, which cannot be null.
    EXPECT_FALSE(media_device_is_plain(nullptr));
}

// dev is checked even when want is 0. A lookup that fails because of a missing node or an unfit
// name still leaves the whole disk's path in the buffer, so a caller must go by the return value
// and not by whether the buffer is empty.
struct LookupCase {
    const char *name;
    Disks disks;
    std::vector<std::string> nodes;
    int want;
    std::string dev;
};

// whole gives the entries of /sys/block. It is what tells a disk from a partition, since the lines
// list both in the same form.
Disks table(const std::string &lines, std::vector<std::string> whole) {
    return {"major minor  #blocks  name\n\n" + lines, whole};
}

TEST(MediaDevice, CheckFdiskTable) {
    // 2 + (kMediaDevPathMax - 6) characters, which with "/dev/" in front makes kMediaDevPathMax +
    // 1: one over the limit. The case still expects the full path in dev, so the buffer has to be
    // larger than the limit.
    const std::string long_name = "sd" + std::string(kMediaDevPathMax - 6, 'x');
    // The order of choice is the first partition listed, then the disk it belongs to, then
    // failure. A later disk is not tried: with sda1 missing, sda is taken although sdb1 has a
    // node. A name with shell characters is treated like a missing node, even when that node
    // exists.
    const LookupCase cases[] = {
        {"one partition", kUsbStick, {"/dev/sda", "/dev/sda1"}, 1, "/dev/sda1"},
        {"no partition table: the whole disk", kStickNoTable, {"/dev/sda"}, 1, "/dev/sda"},
        {"missing partition node: the whole disk", kUsbStick, {"/dev/sda"}, 1, "/dev/sda"},
        {"neither node exists", kUsbStick, {}, 0, "/dev/sda"},
        {"disk without table and without node", kStickNoTable, {}, 0, "/dev/sda"},
        {"several disks: the first partition listed decides", kSataAndStick,
         {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}, 1, "/dev/sda1"},
        {"several disks, first partition missing: its own disk", kSataAndStick,
         {"/dev/sda", "/dev/sdb", "/dev/sdb1"}, 1, "/dev/sda"},
        {"nothing listed", kNoDisks, {"/dev/sda"}, 0, ""},
        {"SD card entries are not the stick's", kSdCard, {"/dev/mmcblk0p1"}, 0, ""},
        {"unsafe partition name: the whole disk instead",
         table("   8 0 1 sda\n   8 1 1 sd$(reboot)\n", {"sda"}), {"/dev/sda", "/dev/sd$(reboot)"}, 1,
         "/dev/sda"},
        {"unsafe partition name, no usable disk: not found",
         table("   8 0 1 sd;reboot\n   8 1 1 sd`reboot`\n", {"sd;reboot"}),
         {"/dev/sd;reboot", "/dev/sd`reboot`"}, 0, "/dev/sd;reboot"},
        {"unsafe whole-disk name: not found", table("   8 0 1 sda|reboot\n", {"sda|reboot"}),
         {"/dev/sda|reboot"}, 0, "/dev/sda|reboot"},
        {"path too long for the mount line: not found", table("   8 0 1 " + long_name + "\n", {long_name}),
         {"/dev/" + long_name}, 0, "/dev/" + long_name},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        MediaSim sim(fake);
        sim.set_disks(c.disks);
        for (const auto &n : c.nodes) sim.add_node(n);
        // Starts out empty, so the cases that expect no name do not depend on the lookup clearing
        // the buffer.
        char dev[kMediaDevSize] = {0};
        // No disk has been given a place in sysfs here, so the choice rests on the tables and the
        // nodes alone.
        EXPECT_EQ(c.want, checkFdisk("/dev/sd", dev, sizeof dev));
        EXPECT_EQ(c.dev, std::string(dev));
        EXPECT_TRUE(fake.effects().empty());  // nothing started: the kernel's tables are read
    }
}

// A path counts as USB only if one whole component is "usb" followed by digits and nothing else.
// In "1c1b000.usb/usb3" it is usb3 that decides; the controller's name alone, "usb", "usbx1" and
// "usb1x" do not.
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
    const Disks sata_alone = table("   8 0 488386584 sda\n   8 1 488385560 sda1\n", {"sda"});
    const Disks sata_unpartitioned = table("   8 0 65536 sda\n", {"sda"});
    const Disks sata_unpartitioned_and_bare_stick = table("   8 0 65536 sda\n   8 16 7831552 sdb\n", {"sda", "sdb"});
    const struct {
        const char *name;
        Disks disks;
        // Sets the disks' places for one case. It is a plain function pointer, so the lambdas
        // cannot capture anything and work only on the simulator they are passed.
        void (*place)(MediaSim &);
        int want;
        std::string dev;
    } cases[] = {
        {"SATA disk and stick", kSataAndStick,
         [](MediaSim &s) {
             s.sata_disk("sda");
             s.usb_disk("sdb");
         },
         1, "/dev/sdb1"},
        {"SATA disk alone", sata_alone, [](MediaSim &s) { s.sata_disk("sda"); }, 0, ""},
        {"unpartitioned SATA disk alone", sata_unpartitioned, [](MediaSim &s) { s.sata_disk("sda"); }, 0, ""},
        {"unpartitioned SATA disk and a stick without a table", sata_unpartitioned_and_bare_stick,
         [](MediaSim &s) {
             s.sata_disk("sda");
             s.usb_disk("sdb");
         },
         1, "/dev/sdb"},
        {"stick as sda", kUsbStick, [](MediaSim &s) { s.usb_disk("sda"); }, 1, "/dev/sda1"},
        {"places unknown: the first partition listed decides", kSataAndStick, [](MediaSim &) {}, 1, "/dev/sda1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        MediaSim sim(fake);
        sim.set_disks(c.disks);
        // All four nodes exist in every case, whatever the table lists, so a result of 0 comes
        // from the disk's place and not from a missing node.
        for (const char *n : {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/sdb1"}) sim.add_node(n);
        c.place(sim);
        char dev[kMediaDevSize] = {0};
        // kMediaUsbDisks turns on the check of the place. A disk that is passed over leaves dev
        // empty, unlike one whose node is missing.
        EXPECT_EQ(c.want, checkFdisk("/dev/sd", dev, sizeof dev, kMediaUsbDisks));
        EXPECT_EQ(c.dev, std::string(dev));
    }
}

TEST(MediaDevice, UnreadableTablesAndNullPrefix) {
    OsFake fake;
    MediaSim sim(fake);
    sim.set_disks(kUsbStick);
    // With readable tables this node would be enough for a match, so the failures below come from
    // the tables.
    sim.add_node("/dev/sda1");
    char dev[kMediaDevSize] = {0};
    sim.disks_unreadable();
    EXPECT_EQ(0, checkFdisk("/dev/sd", dev, sizeof dev));
    EXPECT_STREQ("", dev);
    fake.unreadable.clear();
    // The partition table is readable again, but without the /sys/block listing the lookup still
    // finds nothing.
    fake.dirs.erase("/sys/block");
    EXPECT_EQ(0, checkFdisk("/dev/sd", dev, sizeof dev));
    EXPECT_STREQ("", dev);
    // A null prefix gives -1, which keeps a wrong call apart from the 0 of a search that found
    // nothing.
    EXPECT_EQ(-1, checkFdisk(nullptr, dev, sizeof dev));
}

}  // namespace
