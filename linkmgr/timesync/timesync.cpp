#include "timesync.h"

#include <sys/time.h>

#include "log.h"
#include "os.h"
#include "pidlog.h"
#include "rtc.h"
#include "settings.h"
#include "sntp.h"
#include "tasks.h"

namespace {
constexpr unsigned kPassWaitMs = 2000;
}  // namespace

void ReadSyncMode(TimeSyncState *st) { st->sync_mode = settings_int("sync_mode", "0"); }

void CheckTimeUpdate(TimeSyncState *st) {
    st->update_request = settings_int("TIME_UPDATE", "0");
    // Only 1 is a one-shot request; other values stay and act every pass.
    if (st->update_request == 1) {
        settings_set("TIME_UPDATE", "0");
        settings_commit();
    }
}

int CheckRtcUpdate() {
    int v = settings_int("TIME_RTC_UPDATE", "0");
    if (v != 2 && v != 3) return 0;
    settings_set("TIME_RTC_UPDATE", "0");
    settings_commit();
    return 1;
}

int SyncRtcFromSystem() {
    struct timeval now;
    if (os().get_time(&now) != 0) {
        log_always("get time failed!\n");
        return -1;
    }
    struct rtc_time tm;
    SecondsToRtcTime(static_cast<uint32_t>(now.tv_sec), &tm);
    (void)WriteRtcTime(&tm);
    return 0;
}

int TrySyncTime(const TimeSyncState *st) {
    if (st->sync_mode != 0) return -1;
    return SyncNtpTime();
}

void timesync_start(TimeSyncState *st) {
    ReadSyncMode(st);
    os().sleep_ms(kPassWaitMs);
    st->pass_counter = 0;
    st->synchronised = false;
}

void timesync_pass(TimeSyncState *st) {
    st->pass_counter++;
    if (!st->synchronised) {
        st->synchronised = TrySyncTime(st) == 0;
    } else if (st->pass_counter > kTimeSyncPeriodPasses - 1) {
        if (TrySyncTime(st) != 0) st->synchronised = false;
        st->pass_counter = 0;
    }
    os().sleep_ms(kPassWaitMs);

    CheckTimeUpdate(st);
    if (st->update_request == 0) return;
    if (CheckRtcUpdate() == 1) {
        SyncRtcFromSystem();
        return;
    }
    ReadSyncMode(st);
    st->synchronised = false;
    st->update_request = 0;
    if (TrySyncTime(st) == 0) st->synchronised = true;
}

void *SyncTimeTask(void *) {
    pidlog_write("SyncTimeTask");
    TimeSyncState st;
    timesync_start(&st);
    for (;;) timesync_pass(&st);
}
