// The time sync task's loop in virtual time: attempts, the daily period and
// the request keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_fake.h"
#include "sntp.h"
#include "timesync.h"
#include "timesync_io_fake.h"

namespace {

using Lines = std::vector<std::string>;

class TimeSync : public ::testing::Test {
protected:
    OsFake fake;
    TimesyncIoFake io{fake};
    TimeSyncState st;
    void SetUp() override {
        sntp_rotation_reset();
        fake.settings["ntp_server"] = "ntp.test";
    }
    void TearDown() override { sntp_rotation_reset(); }
    void server_answers(bool yes) {
        if (yes) {
            io.hosts["ntp.test"] = "10.0.1.1";
            for (int i = 1; i < kNtpServerSlots; i++) io.hosts[NtpServerTable[i]] = "10.0.1.2";
            io.server = [](const std::vector<uint8_t> &req) {
                return std::vector<FakeNtpReply>{{5, ntp_reply_to(req, 3913056000u, 0)}};
            };
        } else {
            io.hosts.clear();  // no network: names do not resolve
        }
    }
    size_t attempts() const { return fake.effects({"ntp socket"}).size(); }
};

TEST_F(TimeSync, StartReadsTheModeAndWaits) {
    fake.settings["sync_mode"] = "3";
    timesync_start(&st);
    EXPECT_EQ(3, st.sync_mode);
    EXPECT_FALSE(st.synchronised);
    EXPECT_EQ(0, st.pass_counter);
    EXPECT_EQ((Lines{"sleep 2000"}), fake.take());
}

TEST_F(TimeSync, NoNetworkMeansAnAttemptEveryPass) {
    server_answers(false);
    timesync_start(&st);
    for (int i = 0; i < 3; i++) timesync_pass(&st);
    EXPECT_EQ(3u, attempts());
    EXPECT_FALSE(st.synchronised);
    // Each attempt: its 1-second lookup failure, then the pass's 2 seconds.
    EXPECT_EQ((Lines{"sleep 2000", "sleep 1000", "sleep 2000", "sleep 1000", "sleep 2000",
                     "sleep 1000", "sleep 2000"}),
              fake.effects({"sleep"}));
}

// Synchronised, the task sleeps through the day in one wait instead of 43199
// 2-second passes; the periodic attempt comes as many passes later as before.
TEST_F(TimeSync, OnceSynchronisedTheNextAttemptComesAfter43200Passes) {
    server_answers(true);
    timesync_start(&st);
    timesync_pass(&st);
    EXPECT_TRUE(st.synchronised);
    EXPECT_EQ(1u, attempts());
    EXPECT_EQ(kTimeSyncPeriodPasses - 1, st.pass_counter);
    EXPECT_EQ(1u, fake.effects({"store wait"}).size());
    fake.clear();
    timesync_pass(&st);  // pass 43200
    EXPECT_EQ(1u, attempts());
    EXPECT_TRUE(st.synchronised);
    // The attempts lie the 43199 passes' waits apart, plus the first one's
    // reply (5 ms) and the second one's wait before it sends (6 s).
    ASSERT_EQ(2u, io.requests.size());
    EXPECT_EQ((kTimeSyncPeriodPasses - 1) * 2000LL + 5 + 6000, io.requests[1].at_ms - io.requests[0].at_ms);
    // And the next day's wait begins: one wait, no 2 s passes.
    EXPECT_EQ((Lines{"store wait 86400000: timeout"}), fake.effects({"store wait", "sleep 2000"}));
    EXPECT_EQ(kTimeSyncPeriodPasses - 1, st.pass_counter);
}

// Writes of other keys do not end the wait; a request does, 2 s after the
// last pass at the earliest, and the passes slept through still count.
TEST_F(TimeSync, RequestWrittenWhileAsleepIsTakenAtOnce) {
    server_answers(true);
    st.synchronised = true;
    st.pass_counter = 100;
    io.store_write_at(500, "wireless_mac", "00:e0:4c:81:92:a3");
    io.store_write_at(1000, "TIME_UPDATE", "1");
    timesync_pass(&st);
    EXPECT_EQ(1u, attempts());
    EXPECT_EQ((Lines{"store wait 86198000: written", "store wait 86197500: written", "sleep 1000",
                     "set TIME_UPDATE=0", "commit"}),
              fake.take({"store", "sleep", "set TIME", "commit"}));
    EXPECT_EQ(101, st.pass_counter);
    ASSERT_TRUE(st.synchronised);

    // 20 s later: ten passes' worth, taken as one wait.
    long long t0 = fake.now_ms;
    io.store_write_at(t0 + 7000, "wireless_mac", "00:e0:4c:81:92:a4");
    io.store_write_at(t0 + 20001, "TIME_RTC_UPDATE", "2");
    io.store_write_at(t0 + 20001, "TIME_UPDATE", "1");
    size_t rtc_before = io.rtc_writes.size();
    timesync_pass(&st);
    EXPECT_EQ(t0 + 20001, fake.now_ms);
    EXPECT_EQ(rtc_before + 1, io.rtc_writes.size());
    EXPECT_EQ(102 + 10 - 1, st.pass_counter);
}

// A value that stays (2) is acted on every pass, 2 s apart, as before.
TEST_F(TimeSync, StandingRequestKeepsThePassesTwoSecondsApart) {
    server_answers(true);
    st.synchronised = true;
    fake.settings["TIME_UPDATE"] = "2";
    fake.settings["TIME_RTC_UPDATE"] = "0";
    for (int i = 0; i < 3; i++) timesync_pass(&st);
    EXPECT_EQ(3u, attempts());
    EXPECT_TRUE(fake.effects({"store wait"}).empty());
    EXPECT_EQ(3u, fake.effects({"sleep 2000"}).size());
}

// Without a watch on the store, the plain 2 s passes.
TEST_F(TimeSync, UnwatchableStoreGivesThePlainPasses) {
    io.fail_watch = true;
    st.synchronised = true;
    for (int i = 0; i < 3; i++) timesync_pass(&st);
    EXPECT_EQ((Lines{"sleep 2000", "sleep 2000", "sleep 2000"}), fake.take({"sleep", "store"}));
    EXPECT_EQ(3, st.pass_counter);
}

TEST_F(TimeSync, FailedPeriodicAttemptReturnsToAnAttemptEveryPass) {
    st.synchronised = true;
    st.pass_counter = kTimeSyncPeriodPasses - 1;
    server_answers(false);
    timesync_pass(&st);
    EXPECT_FALSE(st.synchronised);
    EXPECT_EQ(0, st.pass_counter);
    timesync_pass(&st);
    timesync_pass(&st);
    EXPECT_EQ(3u, attempts());
}

TEST_F(TimeSync, UpdateRequestWithRtcUpdateWritesTheHardwareClockOnly) {
    for (const char *rtc : {"2", "3"}) {
        SCOPED_TRACE(rtc);
        st.synchronised = true;
        fake.settings["TIME_UPDATE"] = "1";
        fake.settings["TIME_RTC_UPDATE"] = rtc;
        fake.wall = {1704067200, 999999};
        fake.clear();
        timesync_pass(&st);
        EXPECT_EQ((Lines{"sleep 2000", "set TIME_UPDATE=0", "commit", "set TIME_RTC_UPDATE=0",
                         "commit", "rtc open /dev/rtc0", "rtc set 2024-01-01 00:00:02", "close 9"}),
                  fake.take());
        EXPECT_TRUE(st.synchronised);
        EXPECT_EQ(0u, attempts());
    }
}

TEST_F(TimeSync, UpdateRequestWithoutRtcUpdateMakesAnAttemptAtOnce) {
    server_answers(true);
    st.synchronised = true;
    st.sync_mode = 1;
    st.pass_counter = 500;
    fake.settings["TIME_UPDATE"] = "1";
    fake.settings["TIME_RTC_UPDATE"] = "0";
    fake.settings["sync_mode"] = "0";  // read again for the request
    timesync_pass(&st);
    EXPECT_EQ(0, st.sync_mode);
    EXPECT_EQ(1u, attempts());
    // An attempt on request leaves the daily count where it was.
    EXPECT_EQ(501, st.pass_counter);
    EXPECT_TRUE(st.synchronised);
    EXPECT_EQ(0, st.update_request);
    EXPECT_EQ("0", fake.settings["TIME_UPDATE"]);
    EXPECT_EQ("0", fake.settings["TIME_RTC_UPDATE"]);  // not 2 or 3: left alone
    EXPECT_TRUE(fake.effects({"set TIME_RTC_UPDATE"}).empty());
}

TEST_F(TimeSync, UpdateRequestWithSyncMode1LeavesTheLoopUnsynchronisedAndQuiet) {
    server_answers(true);
    st.synchronised = true;
    fake.settings["TIME_UPDATE"] = "1";
    fake.settings["sync_mode"] = "1";
    timesync_pass(&st);
    EXPECT_EQ("0", fake.settings["TIME_UPDATE"]);
    EXPECT_FALSE(st.synchronised);
    for (int i = 0; i < 5; i++) timesync_pass(&st);
    EXPECT_EQ(0u, attempts());
    // Another request with the mode back at 0 brings the attempts back.
    fake.settings["TIME_UPDATE"] = "1";
    fake.settings["sync_mode"] = "0";
    timesync_pass(&st);
    EXPECT_EQ(1u, attempts());
    EXPECT_TRUE(st.synchronised);
}

TEST_F(TimeSync, UpdateRequest2IsActedOnEveryPassAndNeverReset) {
    server_answers(true);
    st.synchronised = true;
    fake.settings["TIME_UPDATE"] = "2";
    for (int i = 0; i < 3; i++) timesync_pass(&st);
    EXPECT_EQ(3u, attempts());
    EXPECT_EQ("2", fake.settings["TIME_UPDATE"]);
    EXPECT_TRUE(fake.effects({"set TIME_UPDATE", "commit"}).empty());
}

TEST_F(TimeSync, RtcUpdateWithAnUnreadableClockLeavesTheHardwareClockAlone) {
    st.synchronised = true;
    fake.settings["TIME_UPDATE"] = "1";
    fake.settings["TIME_RTC_UPDATE"] = "3";
    fake.fail_get_time = true;
    timesync_pass(&st);
    EXPECT_EQ((Lines{"sleep 2000", "set TIME_UPDATE=0", "commit", "set TIME_RTC_UPDATE=0", "commit",
                     "syslog: get time failed!\n"}),
              fake.take());
    EXPECT_TRUE(io.rtc_writes.empty());
}

TEST_F(TimeSync, MissingRtcDeviceIsLoggedAndTheLoopGoesOn) {
    io.devices.clear();
    server_answers(true);
    timesync_start(&st);
    // Requested before the pass: NTP success (its hardware clock write
    // fails), then the request's write fails too.
    fake.settings["TIME_UPDATE"] = "1";
    fake.settings["TIME_RTC_UPDATE"] = "2";
    timesync_pass(&st);
    EXPECT_TRUE(st.synchronised);
    timesync_pass(&st);
    EXPECT_EQ((Lines{"syslog: open rtc device:/dev/rtc0 failed\n",
                     "syslog: open rtc device:/dev/rtc0 failed\n"}),
              fake.effects({"syslog: open rtc"}));
    EXPECT_TRUE(st.synchronised);
}

TEST_F(TimeSync, OtherSyncModesMakeNoAttempt) {
    server_answers(true);
    fake.settings["sync_mode"] = "-1";
    timesync_start(&st);
    for (int i = 0; i < 4; i++) timesync_pass(&st);
    EXPECT_EQ(0u, attempts());
    EXPECT_EQ(-1, TrySyncTime(&st));
}

}  // namespace
