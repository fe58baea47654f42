// The time sync task ("SyncTimeTask"): NTP soon after start, about once a
// day, and on request through "TIME_UPDATE"; on request instead copies the
// system time into the hardware clock ("TIME_RTC_UPDATE").
#pragma once

struct TimeSyncState {
    int sync_mode = 0;          // "sync_mode": 0 = NTP, other = no NTP attempts
    bool synchronised = false;  // the last attempt of the loop succeeded
    int pass_counter = 0;       // passes since start or the last periodic attempt
    int update_request = 0;     // "TIME_UPDATE" as read in this pass
};

// Passes between periodic attempts once synchronised (2 s each: a day).
constexpr int kTimeSyncPeriodPasses = 43200;

void ReadSyncMode(TimeSyncState *st);
// Reads "TIME_UPDATE"; a 1 is reset to "0" and committed.
void CheckTimeUpdate(TimeSyncState *st);
// 1 when "TIME_RTC_UPDATE" is 2 or 3 (then reset to "0" and committed), else 0.
int CheckRtcUpdate();
// Writes the system time into the hardware clock: 0, or -1 when the system
// time cannot be read.
int SyncRtcFromSystem();
// -1 at once unless the sync mode is 0; else one SNTP attempt's result.
int TrySyncTime(const TimeSyncState *st);
// The start of the task body: sync mode, the 2-second wait, a fresh state.
void timesync_start(TimeSyncState *st);
// One pass of the loop.
void timesync_pass(TimeSyncState *st);
