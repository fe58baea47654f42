// The kernel's disk tables read as fdisk's filtered listing was.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "disk_listing.h"
#include "fdisk_listing.h"

namespace {

// One disk layout given in both forms. whole names the entries that are disks in their own right,
// which the spelling alone does not tell: mmcblk0boot0 is a disk, mmcblk0p1 a partition.
struct Case {
    const char *name;
    std::string partitions;
    std::vector<std::string> whole;
    const char *prefix;
    // What fdisk_listing_parse made of the listing fdisk printed for the
    // same disks, grep'd by prefix.
    std::string fdisk_listing;
};

// The kernel's heading and the blank line after it; neither is an entry, so the parser has to pass
// over both.
const std::string kHead = "major minor  #blocks  name\n\n";

// The expected result is not written out by hand: fdisk_listing_parse reads the old listing, and
// the new parser must give the same flags and names from the kernel's table. A change to either
// parser can therefore fail this test.
TEST(DiskListing, AsFdiskListedTheSameDisks) {
    // Sizes are mostly just 1, as only flags and names are compared. In the case of lines that are
    // no entries, "8 x 1 sdz" has a minor that is no number, "8 0 1" has no name and "sda extra"
    // has a field too many, which leaves sdb alone.
    const Case cases[] = {
        {"stick with a partition", kHead + "   8        0    7831552 sda\n   8        1    7830528 sda1\n",
         {"sda"}, "/dev/sd",
         "Disk /dev/sda: 7.47 GiB, 8019509248 bytes, 15663104 sectors\n"
         "/dev/sda1        2048 15663103 15661056  7.5G  c W95 FAT32 (LBA)\n"},
        {"stick without a partition table", kHead + "   8        0    7831552 sda\n", {"sda"}, "/dev/sd",
         "Disk /dev/sda: 7.47 GiB, 8019509248 bytes, 15663104 sectors\n"},
        {"SATA disk, then the stick", kHead + "   8 0 1 sda\n   8 1 1 sda1\n   8 16 1 sdb\n   8 17 1 sdb1\n",
         {"sda", "sdb"}, "/dev/sd",
         "Disk /dev/sda: 1 GiB\n/dev/sda1 2048 100 98 1G 83 Linux\nDisk /dev/sdb: 1 GiB\n"
         "/dev/sdb1 2048 100 98 1G c W95\n"},
        {"a disk without table before the stick: the stick's disk line is the last before",
         kHead + "   8 0 1 sda\n   8 16 1 sdb\n   8 17 1 sdb1\n", {"sda", "sdb"}, "/dev/sd",
         "Disk /dev/sda: 1 GiB\nDisk /dev/sdb: 1 GiB\n/dev/sdb1 2048 100 98 1G c W95\n"},
        {"other disks are filtered out",
         kHead + " 254 0 268435456 vda\n   7 0 1 loop0\n 179 0 1 mmcblk0\n 179 1 1 mmcblk0p1\n",
         {"vda", "loop0", "mmcblk0"}, "/dev/sd", ""},
        {"SD card with its eMMC boot areas after the partition",
         kHead + " 179 0 1 mmcblk0\n 179 1 1 mmcblk0p1\n 179 8 1 mmcblk0boot0\n 179 16 1 mmcblk0boot1\n",
         {"mmcblk0", "mmcblk0boot0", "mmcblk0boot1"}, "/dev/mmcblk0",
         "Disk /dev/mmcblk0: 29.72 GiB\n/dev/mmcblk0p1 8192 62333951 62325760 29.7G c W95\n"
         "Disk /dev/mmcblk0boot0: 4 MiB\nDisk /dev/mmcblk0boot1: 4 MiB\n"},
        {"eMMC without partitions: the last disk line",
         kHead + " 179 0 1 mmcblk0\n 179 8 1 mmcblk0boot0\n", {"mmcblk0", "mmcblk0boot0"},
         "/dev/mmcblk0", "Disk /dev/mmcblk0: 29.72 GiB\nDisk /dev/mmcblk0boot0: 4 MiB\n"},
        {"a '!' in the kernel's name is a directory", kHead + " 104 0 1 cciss!c0d0\n 104 1 1 cciss!c0d0p1\n",
         {"cciss!c0d0"}, "/dev/cciss", "Disk /dev/cciss/c0d0: 1 GiB\n/dev/cciss/c0d0p1 2048 1 1 1G 83 L\n"},
        {"lines that are no entries are skipped",
         "major minor  #blocks  name\n\nrubbish\n8 x 1 sdz\n 8 0 1\n 8 0 1 sda extra\n   8 16 1 sdb\n",
         {"sdb"}, "/dev/sd", "Disk /dev/sdb: 1 GiB\n"},
        {"no trailing line end", kHead + "   8 0 1 sda\n   8 1 1 sda1", {"sda"}, "/dev/sd",
         "Disk /dev/sda: 1 GiB\n/dev/sda1 2048 1 1 1G c W95\n"},
        {"empty table", "", {}, "/dev/sd", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FdiskListing got, want;
        disk_listing_parse(c.partitions.data(), c.partitions.size(), c.whole, c.prefix, &got);
        fdisk_listing_parse(c.fdisk_listing.data(), c.fdisk_listing.size(), &want);
        // The flags are compared besides the names, because a cleared flag is how a caller learns
        // that no such line was found.
        EXPECT_EQ(want.partition_line, got.partition_line);
        EXPECT_STREQ(want.partition, got.partition);
        EXPECT_EQ(want.disk_named, got.disk_named);
        EXPECT_STREQ(want.disk, got.disk);
    }
}

TEST(DiskListing, LongNamesAreCutToTheDeviceBuffer) {
    // The name has 202 characters, 207 with "/dev/" before it, and the partition one more. Both
    // must be cut to kMediaDevSize - 1, which leaves room for the terminating zero.
    const std::string name = "sd" + std::string(200, 'q');
    const std::string t = kHead + "   8 0 1 " + name + "\n   8 1 1 " + name + "1\n";
    FdiskListing got;
    disk_listing_parse(t.data(), t.size(), {name}, "/dev/sd", &got);
    EXPECT_EQ(kMediaDevSize - 1, strlen(got.disk));
    EXPECT_EQ(kMediaDevSize - 1, strlen(got.partition));
    // The same result object still holds the long names here, so an empty table, passed as a null
    // pointer of length 0, must clear both flags and not leave the last answer standing.
    disk_listing_parse(nullptr, 0, {}, "/dev/sd", &got);
    EXPECT_FALSE(got.partition_line || got.disk_named);
}

// The device's own disks are left out with their partitions; the rest is
// read by the same rule.
TEST(DiskListing, SkippedDisks) {
    const std::string sda = "   8 0 488386584 sda\n", sda1 = "   8 1 488385560 sda1\n";
    const std::string sdb = "   8 16 7831552 sdb\n", sdb1 = "   8 17 7830528 sdb1\n";
    // sda plays the device's own disk. The fourth case is the subtle one: sdb has no partition and
    // sda1 comes later in the table, yet sda1 must not be taken as the stick's, so the partition
    // stays empty while the disk stays /dev/sdb.
    const struct {
        const char *name;
        std::string lines;
        bool partition_line;
        std::string partition;
        bool disk_named;
        std::string disk;
    } cases[] = {
        {"own disk listed first: the stick's partition", sda + sda1 + sdb + sdb1, true, "/dev/sdb1", true, "/dev/sdb"},
        {"own disk alone, partitioned: nothing", sda + sda1, false, "", false, ""},
        {"own disk alone, no table: nothing", sda, false, "", false, ""},
        {"stick without a table before the own disk: the stick's whole disk", sdb + sda + sda1, false, "", true,
         "/dev/sdb"},
        {"own disk after the stick: the stick's partition", sdb + sdb1 + sda + sda1, true, "/dev/sdb1", true,
         "/dev/sdb"},
    };
    // The callback receives the disk as a full path, hence the comparison with "/dev/sda" and not
    // "sda". It captures nothing; its only state is the counter reached through ctx.
    auto skip_sda = [](const char *disk, void *ctx) {
        ++*static_cast<int *>(ctx);
        return std::string(disk) == "/dev/sda";
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = kHead + c.lines;
        FdiskListing l;
        int asked = 0;
        // Both disks are named as whole even in the cases whose table lists only sda: a name
        // without an entry must not produce a disk.
        disk_listing_parse(t.data(), t.size(), {"sda", "sdb"}, "/dev/sd", &l, skip_sda, &asked);
        // Shows that the callback was consulted and was handed the ctx given to the parser; how
        // often it is asked is left open.
        EXPECT_LT(0, asked);
        // Where a flag is false the name must be an empty string too, so nothing of a skipped disk
        // remains in the result.
        EXPECT_EQ(c.partition_line, l.partition_line);
        EXPECT_EQ(c.partition, std::string(l.partition));
        EXPECT_EQ(c.disk_named, l.disk_named);
        EXPECT_EQ(c.disk, std::string(l.disk));
    }
}

}  // namespace
