// The line search over the mount and disk tables.
#include <gtest/gtest.h>

#include <string>

#include "line_search.h"

namespace {

TEST(LineSearch, SubstringAnywhereInALine) {
    // want is the int that the search returns: 1 for a match, 0 for none.
    struct Case {
        const char *name;
        std::string text;
        const char *needle;
        int want;
    };
    // The needle has 10 characters. After 1016 fillers only "/media" fits into the first 1022, and
    // "/usb" opens the next piece, so neither piece holds the whole. After 1022 fillers the needle
    // starts exactly at the second piece and is found. The NUL case gives its length, 3 + 1 + 10 +
    // 1 = 15, because a string built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"mount point", "/dev/sda1 /media/usb vfat rw 0 0\n", "/media/usb", 1},
        {"a longer mount point also matches", "/dev/sdb1 /media/usb2 vfat rw 0 0\n", "/media/usb", 1},
        {"second line", "proc /proc proc rw 0 0\n/dev/sda1 /media/usb vfat rw 0 0\n", "/media/usb", 1},
        {"last line without a line end", "proc /proc proc rw 0 0\n/dev/sda1 /media/usb", "/media/usb", 1},
        {"absent", "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n", "/media/usb", 0},
        {"\"sd\" in any diskstats line", "   8       0 sda 1 0 2 0 0 0 0 0 0 0 0\n", "sd", 1},
        {"empty table", "", "sd", 0},
        {"text after a NUL is not searched", std::string("abc\0/media/usb\n", 15), "/media/usb", 0},
        // A line longer than the buffer is read in pieces of 1022 characters;
        // a match across the cut is lost.
        {"match across a 1022-character cut", std::string(1016, 'x') + "/media/usb\n", "/media/usb", 0},
        {"match inside the second piece", std::string(1022, 'x') + "/media/usb\n", "/media/usb", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, line_search_text(c.text, c.needle));
    }
}

}  // namespace
