#include "rtc.h"

#include <string.h>

#include "log.h"
#include "timesync_io.h"

namespace {

const char kRtcDevice[] = "/dev/rtc0";

constexpr uint32_t kHoursPerBlock = 35064;  // four years with one leap day
// The blocks from 1970 on hold one leap day each up to the one starting in
// 2098, which holds 2100, no leap year; from there the years are walked.
constexpr uint32_t kRegularBlocks = (2098 - 1970) / 4;

const uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool is_leap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

void SecondsToRtcTime(uint32_t t, struct rtc_time *tm) {
    memset(tm, 0, sizeof *tm);
    uint32_t sec = t % 60;
    t /= 60;
    uint32_t min = t % 60;
    t /= 60;  // hours

    uint32_t blocks = t / kHoursPerBlock;
    if (blocks > kRegularBlocks) blocks = kRegularBlocks;
    uint32_t year = 1970 + 4 * blocks;
    t -= blocks * kHoursPerBlock;
    for (;;) {
        uint32_t len = is_leap(year) ? 8784 : 8760;
        if (t < len) break;
        year++;
        t -= len;
    }

    uint32_t hour = t % 24;
    uint32_t day = t / 24 + 1;  // day of the year, from 1
    uint32_t mon = 0;
    if (is_leap(year) && day == 60) {
        mon = 1;
        day = 29;
    } else {
        if (is_leap(year) && day > 60) day--;
        while (kMonthDays[mon] < day) {
            day -= kMonthDays[mon];
            mon++;
        }
    }

    tm->tm_sec = static_cast<int>(sec);
    tm->tm_min = static_cast<int>(min);
    tm->tm_hour = static_cast<int>(hour);
    tm->tm_mday = static_cast<int>(day);
    tm->tm_mon = static_cast<int>(mon);
    tm->tm_year = static_cast<int>(year - 1900);
}

int WriteRtcTime(const struct rtc_time *tm) {
    TimesyncIo &io = timesync_io();
    int fd = io.rtc_open(kRtcDevice);
    if (fd < 0) {
        log_always("open rtc device:%s failed\n", kRtcDevice);
        return -1;
    }
    (void)io.rtc_set_time(fd, tm);
    io.close_fd(fd);
    return 0;
}
