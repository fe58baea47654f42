// Unix seconds to RTC calendar fields, and the RTC device write.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "os_fake.h"
#include "rtc.h"
#include "timesync_io_fake.h"

namespace {

// Checks the conversion of unsigned 32-bit Unix seconds to calendar fields, first on hand-picked
// dates and then against gmtime_r across the range, and checks the device write through a
// recording fake. Both conversion tests reduce their results to one small struct with a full year
// and a month counted from 0, which gtest can compare and print. The write tests read the fake's
// transcript, so the order of open, set and close is part of what they require.
struct Fields {
    int year, mon, mday, hour, min, sec;
};

Fields fields(const struct rtc_time &tm) {
    return {tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool operator==(const Fields &a, const Fields &b) {
    return a.year == b.year && a.mon == b.mon && a.mday == b.mday && a.hour == b.hour &&
           a.min == b.min && a.sec == b.sec;
}

// Prints the month counted from 1, unlike the stored value. It shares a namespace with Fields so
// that gtest finds it by argument-dependent lookup.
std::ostream &operator<<(std::ostream &o, const Fields &f) {
    return o << f.year << "-" << f.mon + 1 << "-" << f.mday << " " << f.hour << ":" << f.min << ":"
             << f.sec;
}

}  // namespace

TEST(SecondsToRtcTime, CalendarTable) {
    const struct {
        const char *name;
        uint32_t t;
        Fields want;
    } cases[] = {
        {"Unix 0", 0, {1970, 0, 1, 0, 0, 0}},
        {"29 Feb 2000", 951782400, {2000, 1, 29, 0, 0, 0}},
        {"a day later, 1 Mar 2000", 951868800, {2000, 2, 1, 0, 0, 0}},
        {"last second of 2000 (leap year)", 978307199, {2000, 11, 31, 23, 59, 59}},
        {"2^31: past the signed 32-bit end", 2147483648u, {2038, 0, 19, 3, 14, 8}},
        {"1 Jan 2100", 4102444800u, {2100, 0, 1, 0, 0, 0}},
        {"28 Feb 2100", 4107456000u, {2100, 1, 28, 0, 0, 0}},
        {"a day later, 1 Mar 2100 (no leap day)", 4107542400u, {2100, 2, 1, 0, 0, 0}},
        {"31 Dec 2101", 4165430400u, {2101, 11, 31, 0, 0, 0}},
        {"1 Jan 2102", 4165516800u, {2102, 0, 1, 0, 0, 0}},
        {"2 Jan 2102", 4165603200u, {2102, 0, 2, 0, 0, 0}},
        {"largest 32-bit value", 4294967295u, {2106, 1, 7, 6, 28, 15}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        struct rtc_time tm;
        // The pattern makes a field that the conversion leaves unwritten show up, the three
        // expected to be zero included.
        memset(&tm, 0x5a, sizeof tm);
        SecondsToRtcTime(c.t, &tm);
        EXPECT_EQ(c.want, fields(tm));
        // Weekday and day of year are expected as 0, not computed: 29 Feb 2000 was a Tuesday, yet
        // 0 is wanted here too.
        EXPECT_EQ(0, tm.tm_wday);
        EXPECT_EQ(0, tm.tm_yday);
        EXPECT_EQ(0, tm.tm_isdst);
    }
}

// Half of the range lies past 2038: with a 32-bit time_t the reference itself
// would wrap to 1901.
static_assert(sizeof(time_t) >= 8, "the reference needs a 64-bit time_t (_TIME_BITS=64)");

TEST(SecondsToRtcTime, AgreesWithTheCLibraryOverTheWholeRange) {
    // Every day of the 32-bit range, at its first and last second and at a
    // time of day that moves from day to day.
    for (uint64_t day = 0; day * 86400 <= 0xFFFFFFFFu; day++) {
        // 7919 shares no factor with 86400, so the third offset differs on each day of the range.
        const uint64_t offsets[3] = {0, 86399, (day * 7919) % 86400};
        for (uint64_t off : offsets) {
            uint64_t t64 = day * 86400 + off;
            // Cuts the last day short: day 49710 ends at 06:28:15, so its offset 86399 is past the
            // 32-bit range.
            if (t64 > 0xFFFFFFFFu) continue;
            time_t t = static_cast<time_t>(t64);  // fits: see the assertion above
            struct tm ref;
            gmtime_r(&t, &ref);
            struct rtc_time tm;
            SecondsToRtcTime(static_cast<uint32_t>(t64), &tm);
            // The outer parentheses keep the macro from splitting the braces at their commas.
            ASSERT_EQ((Fields{ref.tm_year + 1900, ref.tm_mon, ref.tm_mday, ref.tm_hour, ref.tm_min,
                              ref.tm_sec}),
                      fields(tm))
                << "t=" << t64;
        }
    }
}

TEST(WriteRtcTime, WritesTheFieldsAndClosesTheDevice) {
    OsFake fake;
    // WriteRtcTime is not handed the fake; constructing it is enough for the calls to land there,
    // so it must be alive during the write.
    TimesyncIoFake io(fake);
    struct rtc_time tm;
    SecondsToRtcTime(1704067200, &tm);
    EXPECT_EQ(0, WriteRtcTime(&tm));
    EXPECT_EQ((std::vector<std::string>{"rtc open /dev/rtc0", "rtc set 2024-01-01 00:00:00",
                                        "close 9"}),
              fake.take());
    EXPECT_TRUE(io.open_fds.empty());
}

TEST(WriteRtcTime, MissingDeviceIsLoggedAndReported) {
    OsFake fake;
    TimesyncIoFake io(fake);
    io.devices.clear();
    struct rtc_time tm;
    SecondsToRtcTime(0, &tm);
    EXPECT_EQ(-1, WriteRtcTime(&tm));
    // The second call shows that a failure is not remembered: the device is opened, and the
    // failure logged, again. No close follows, as nothing was opened.
    EXPECT_EQ(-1, WriteRtcTime(&tm));
    EXPECT_EQ((std::vector<std::string>{"rtc open /dev/rtc0",
                                        "syslog: open rtc device:/dev/rtc0 failed\n",
                                        "rtc open /dev/rtc0",
                                        "syslog: open rtc device:/dev/rtc0 failed\n"}),
              fake.take());
}
