#include "timesync.h"

#include <sys/time.h>

#include "log.h"
#include "os.h"
#include "pidlog.h"
#include "rtc.h"
#include "settings.h"
#include "sntp.h"
#include "tasks.h"
#include "timesync_io.h"

namespace {
constexpr unsigned kPassWaitMs = 2000;
// The longest pass when no periodic attempt is due (sync mode not 0).
constexpr long long kIdleWaitMaxMs = 3600 * 1000;

// The wait of a pass. Unsynchronised with NTP on, the attempts follow each
// other 2 s apart as ever. Otherwise a 2 s pass only looks at the request
// keys, so the task sleeps until the store is written and "TIME_UPDATE" is
// set, or the periodic attempt is due; the passes slept through still count
// towards it. A request is taken no sooner than 2 s after the last pass,
// and no later than with the plain 2 s passes.
void PassWait(TimeSyncState *st) {
    bool idle = st->synchronised || st->sync_mode != 0;
    if (!idle) {
        os().sleep_ms(kPassWaitMs);
        return;
    }
    const long long start = os().monotonic_ms();
    // With NTP on, the pass whose counter reaches the period makes the
    // attempt; otherwise nothing is due and a pass ends every hour.
    const long long due = st->sync_mode == 0
                              ? static_cast<long long>(kTimeSyncPeriodPasses - st->pass_counter) * kPassWaitMs
                              : kIdleWaitMaxMs;
    // A request still set (values other than 1 stay) ends the wait as well.
    while (settings_int("TIME_UPDATE", "0") == 0) {
        long long left = due - (os().monotonic_ms() - start);
        if (left <= 0) break;
        if (timesync_io().wait_settings_change(static_cast<unsigned>(left)) < 0) break;  // the plain pass
    }
    long long waited = os().monotonic_ms() - start;
    if (waited < kPassWaitMs) {
        os().sleep_ms(static_cast<unsigned>(kPassWaitMs - waited));
        waited = kPassWaitMs;
    }
    // This wait stands for waited / 2 s passes; the next pass counts one.
    st->pass_counter += static_cast<int>(waited / kPassWaitMs) - 1;
}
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
    PassWait(st);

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
