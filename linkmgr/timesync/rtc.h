// The hardware clock writer: Unix seconds to calendar fields (UTC) and the
// write of those fields to the RTC device.
#pragma once

#include <linux/rtc.h>
#include <stdint.h>

// Fills seconds, minutes, hours, day of month, month (0-11) and years since
// 1900 for t seconds since 1970 (UTC); weekday, day of year and the DST flag
// are 0. Exact for every 32-bit value (up to 2106-02-07 06:28:15).
void SecondsToRtcTime(uint32_t t, struct rtc_time *tm);
// Writes the fields to "/dev/rtc0": 0, or -1 when the device cannot be opened.
int WriteRtcTime(const struct rtc_time *tm);
