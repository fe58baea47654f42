// Reading fdisk's listing (already filtered by grep) for the medium's device.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "fdisk_listing.h"

namespace {

// partition is compared in each case, so a listing without a partition line must still leave an
// empty string there. disk is compared only when disk_named is true.
struct Case {
    const char *name;
    std::string output;
    bool partition_line;
    std::string partition;
    bool disk_named;
    std::string disk;
};

void parse_one(const Case &c) {
    SCOPED_TRACE(c.name);
    FdiskListing l;
    // The fill is non-zero, so a flag or string that the parser skips cannot pass for false or
    // empty.
    memset(&l, 0x5a, sizeof l);  // every field must be written
    // The length is passed along with the data, so the case with an embedded NUL reaches the
    // parser whole instead of ending at the NUL.
    fdisk_listing_parse(c.output.data(), c.output.size(), &l);
    EXPECT_EQ(c.partition_line, l.partition_line);
    EXPECT_EQ(c.partition, std::string(l.partition));
    EXPECT_EQ(c.disk_named, l.disk_named);
    if (c.disk_named) {
        EXPECT_EQ(c.disk, std::string(l.disk));
    }
}

const char kSdaDisk[] = "Disk /dev/sda: 7.47 GiB, 8019509248 bytes, 15663104 sectors\n";
const char kSdbDisk[] = "Disk /dev/sdb: 465.76 GiB, 500107862016 bytes, 976773168 sectors\n";

TEST(FdiskListing, Table) {
    using namespace std::string_literals;
    // 7 + 200 = 207 characters, well over the 99 that are kept. The partition line adds a "1" at
    // the end, which the cut removes, so both fields are expected to hold the same text.
    const std::string long_path = "/dev/sd" + std::string(200, 'a');
    // A disk name runs from the first space to the colon after it. "Disk : 8 GB" therefore names a
    // disk with empty text, while a line lacking the space or the colon names none. Each further
    // disk line replaces the name until the first partition line ends the reading.
    const Case cases[] = {
        {"one partition", std::string(kSdaDisk) +
                              "/dev/sda1        2048 15663103 15661056  7.5G  c W95 FAT32 (LBA)\n",
         true, "/dev/sda1", true, "/dev/sda"},
        {"busybox fdisk: boot flag after the path",
         "Disk /dev/sda: 8019 MB, 8019509248 bytes\n/dev/sda1   *           1         975     "
         "7831521  c Win95 FAT32 (LBA)\n",
         true, "/dev/sda1", true, "/dev/sda"},
        {"no partition table: only the disk line", kSdaDisk, false, "", true, "/dev/sda"},
        {"nothing", "", false, "", false, ""},
        {"several disks: the first partition line decides",
         std::string(kSdaDisk) + "/dev/sda1 2048 100 98 1G 83 Linux\n" + kSdbDisk +
             "/dev/sdb1 2048 100 98 1G c W95 FAT32\n",
         true, "/dev/sda1", true, "/dev/sda"},
        {"unpartitioned first disk: the disk line before the partition is the last one",
         std::string(kSdaDisk) + kSdbDisk + "/dev/sdb1 2048 100 98 1G c W95 FAT32\n", true,
         "/dev/sdb1", true, "/dev/sdb"},
        {"two disks, no partitions: the last disk line", std::string(kSdaDisk) + kSdbDisk, false,
         "", true, "/dev/sdb"},
        {"partition line without a space: nothing copied", std::string(kSdaDisk) + "/dev/sda1\n",
         true, "", true, "/dev/sda"},
        {"partition line before any disk line", "/dev/sda1 2048 100 98 1G 83 Linux\n", true,
         "/dev/sda1", false, ""},
        {"disk line without a space", "Disk/dev/sda:\n/dev/sda1 x\n", true, "/dev/sda1", false, ""},
        {"disk line without a colon after the space", "Disk /dev/sda 8 GB\n", false, "", false, ""},
        {"colon right after the space: an empty name", "Disk : 8 GB\n", false, "", true, ""},
        {"lines after the partition line are not read",
         "/dev/sda1 a\nDisk /dev/sdb: 1 GB\n", true, "/dev/sda1", false, ""},
        {"a long path is cut to 99 characters",
         "Disk " + long_path + ": 1 GB\n" + long_path + "1 x\n", true,
         std::string(long_path, 0, 99), true, std::string(long_path, 0, 99)},
        {"NUL inside a line ends its text", "Disk /dev/sda\0: 1 GB\n/dev/sda1 x\n"s,
         true, "/dev/sda1", false, ""},
    };
    for (const Case &c : cases) parse_one(c);
}

// The 1100 letters exceed one piece. The first 1023 contain no space, so the line counts as a
// partition line with nothing copied, and reading stops before the remaining 77 letters and " x"
// could supply a name.
TEST(FdiskListing, LongLinesArriveInPieces) {
    // A 1023-character piece without "Disk" counts as a partition line.
    std::string output = std::string(kSdaDisk) + std::string(1100, 'p') + " x\n";
    FdiskListing l;
    fdisk_listing_parse(output.data(), output.size(), &l);
    EXPECT_TRUE(l.partition_line);
    EXPECT_STREQ("", l.partition);  // the first piece has no space
    EXPECT_STREQ("/dev/sda", l.disk);
}

}  // namespace
