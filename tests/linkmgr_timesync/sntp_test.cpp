// The SNTP client in virtual time: server rotation, the exchange loop with a
// scripted server, reply refusals, and every failure path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_fake.h"
#include "sntp.h"
#include "timesync_io_fake.h"

namespace {

using Lines = std::vector<std::string>;

// 1704067200 + 2208988800, so a reply carrying it sets the clock to Unix time 1704067200.
const uint32_t k2024 = 3913056000u;  // 2024-01-01 00:00:00 UTC in NTP seconds

// Runs the client against fakes whose clock moves only in virtual time, so a 66-second exchange
// costs no real waiting. By default the setting names a server that resolves but never answers; a
// test scripts replies through io.server or arrive_at and then reads the transcript, the recorded
// requests and the virtual time. io keeps a reference to fake, so it must be declared after it.
class Sntp : public ::testing::Test {
protected:
    OsFake fake;
    TimesyncIoFake io{fake};
    void SetUp() override {
        // The position in the server table and the contents of slot 0 outlive a test, so both ends
        // of each test reset them; otherwise the first name would depend on which test ran before.
        sntp_rotation_reset();
        fake.settings["ntp_server"] = "ntp.test";
        io.hosts["ntp.test"] = "10.0.1.1";
    }
    void TearDown() override { sntp_rotation_reset(); }
    // Replies to every request after delay_ms with the given server time.
    void answer_all(long long delay_ms, uint32_t sec = k2024, uint32_t frac = 0x80000000u) {
        // Captured by value, because the function runs during the exchange, after answer_all has
        // returned and its parameters are gone.
        io.server = [=](const std::vector<uint8_t> &req) {
            return std::vector<FakeNtpReply>{{delay_ms, ntp_reply_to(req, sec, frac)}};
        };
    }
    size_t count(const std::string &line) const {
        size_t n = 0;
        for (const auto &l : fake.log) n += l == line;
        return n;
    }
};

// The transcript of a successful set-up, up to the first wait. The server name appears only after
// socket and bind have succeeded.
const Lines kConnected = {
    "ntp socket",
    "syslog: establish socket successful!\n",
    "ntp bind",
    "syslog: bind successful!\n",
    "syslog: ntp_server:ntp.test!\n",
    "ntp resolve ntp.test",
    "syslog: Connecting to NTP_SERVER: ntp.test ip: 10.0.1.1  port: 123...\n",
    "ntp connect 10.0.1.1:123",
    "syslog: connect successful!\n",
};

Lines concat(Lines a, const Lines &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(NtpServerTableTest, FirstTwoAlikeAndTheDefaultIsTheThird) {
    // GetNtpServer can write the setting into slot 0, so the table is put back before its built-in
    // names are compared.
    sntp_rotation_reset();
    EXPECT_STREQ(NtpServerTable[0], NtpServerTable[1]);
    EXPECT_STREQ(kNtpServerDefault, NtpServerTable[2]);
    // Starts at 2 because slots 0 and 1 are alike by design.
    for (int i = 2; i < kNtpServerSlots; i++) {
        for (int j = i + 1; j < kNtpServerSlots; j++) EXPECT_STRNE(NtpServerTable[i], NtpServerTable[j]);
    }
}

// With no setting at all, slot 0's turn gives kNtpServerDefault, not the name stored in slot 0.
// Ten calls cover the eight slots and the first two of the next round.
TEST_F(Sntp, RotationWithTheSettingUnset) {
    fake.settings.clear();
    Lines got;
    for (int i = 0; i < 10; i++) got.push_back(GetNtpServer());
    Lines want = {kNtpServerDefault};
    for (int slot = 1; slot < 8; slot++) want.push_back(NtpServerTable[slot]);
    want.push_back(kNtpServerDefault);
    want.push_back(NtpServerTable[1]);
    EXPECT_EQ(want, got);
}

TEST_F(Sntp, NameLengthBoundsOfTheSetting) {
    // Copied, since a usable setting overwrites slot 0 later on. A value that is set but has an
    // unusable length yields this name, whereas an unset one yields the default.
    const std::string builtin = NtpServerTable[0];
    const struct {
        size_t len;
        bool used;
    } cases[] = {{2, false}, {3, true}, {127, true}, {128, false}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        // Each length needs a fresh rotation: the setting shows on slot 0's turn, and an accepted
        // name would otherwise stay there for the next case.
        sntp_rotation_reset();
        std::string name(c.len, 'h');
        fake.settings["ntp_server"] = name;
        EXPECT_EQ(c.used ? name : builtin, GetNtpServer());
    }
    // A later unusable value keeps what an earlier one put into slot 0.
    sntp_rotation_reset();
    fake.settings["ntp_server"] = "first.test";
    // One full round: the first call stores the name in slot 0, the other seven bring the turn
    // back to it.
    for (int i = 0; i < 8; i++) GetNtpServer();
    fake.settings["ntp_server"] = "x";
    EXPECT_EQ("first.test", std::string(GetNtpServer()));
}

TEST_F(Sntp, SilentServerCostsElevenRequestsSixSecondsApart) {
    EXPECT_EQ(-1, SyncNtpTime());
    ASSERT_EQ(11u, io.requests.size());
    // Each pass waits first and sends on the time-out, so the first request leaves at 6 s, not at
    // 0.
    for (size_t i = 0; i < io.requests.size(); i++) EXPECT_EQ(6000 * static_cast<long long>(i + 1), io.requests[i].at_ms);
    // The eleventh request goes out at the very end and no wait follows it, so an answer to it
    // would not be read.
    EXPECT_EQ(66000, fake.now_ms);
    Lines want = kConnected;
    for (int i = 0; i < 11; i++)
        want = concat(want, {"ntp wait 6000: timeout", "ntp send 48",
                             "syslog: send packet to ntp server, ret: 48\n"});
    want.push_back("close 7");
    EXPECT_EQ(want, fake.take());
    EXPECT_TRUE(io.open_fds.empty());
}

TEST_F(Sntp, RequestCarriesTheCurrentTime) {
    SyncNtpTime();
    ASSERT_FALSE(io.requests.empty());
    const std::vector<uint8_t> &r = io.requests[0].bytes;
    ASSERT_EQ(48u, r.size());
    EXPECT_EQ((std::vector<uint8_t>{0x1B, 0x00, 0x04, 0xFA, 0, 1, 0, 0, 0, 1, 0, 0}),
              std::vector<uint8_t>(r.begin(), r.begin() + 12));
    // The fake's wall clock reads 1700000006.000000 after the first wait.
    uint32_t sec = static_cast<uint32_t>(r[40]) << 24 | r[41] << 16 | r[42] << 8 | r[43];
    // The first byte of each word is widened before the shift: as an int, a byte of 0x80 or more
    // moved up by 24 bits would not fit.
    uint32_t frac = static_cast<uint32_t>(r[44]) << 24 | r[45] << 16 | r[46] << 8 | r[47];
    EXPECT_EQ(1700000006u + 2208988800u, sec);
    EXPECT_EQ(0u, frac);
}

TEST_F(Sntp, AnsweredRequestSetsTheClockAndTheHardwareClock) {
    answer_all(20);
    EXPECT_EQ(0, SyncNtpTime());
    // The clock gets the server's transmit time as it stands; the 20 ms delay, in microseconds, is
    // only logged. The hardware clock takes whole seconds, so the half second is dropped there.
    EXPECT_EQ(concat(kConnected, {"ntp wait 6000: timeout", "ntp send 48",
                                  "syslog: send packet to ntp server, ret: 48\n", "ntp recv 48",
                                  "syslog: delay:20000\n", "settime 1704067200.500000",
                                  "syslog: set time successful!\n", "rtc open /dev/rtc0",
                                  "rtc set 2024-01-01 00:00:00", "close 9", "close 7"}),
              fake.take());
    // The 6 s wait plus the 20 ms reply: the first good answer ends the exchange.
    EXPECT_EQ(6020, fake.now_ms);
    EXPECT_TRUE(io.open_fds.empty());
}

TEST_F(Sntp, DelayAcrossASecondBoundary) {
    // Sent at .900000, answered 200 ms later in the next second.
    fake.wall = {1700000000, 900000};
    // The request leaves at 1700000006.900000 and the reply comes at 1700000007.100000. The
    // microseconds alone differ by -800000, so the second between them has to be counted to get
    // 200000.
    answer_all(200);
    EXPECT_EQ(0, SyncNtpTime());
    EXPECT_EQ((Lines{"syslog: delay:200000\n"}), fake.effects({"syslog: delay"}));
}

TEST_F(Sntp, ServerTimesFrom2036To2106ReachTheClocksUnchanged) {
    // NTP era 1 starts in 2036 and a signed 32-bit time_t ends in 2038: both
    // clocks must get the server's date up to the last NTP second of 2106.
    const struct {
        const char *name;
        uint32_t ntp_sec;
        Lines want;
    } cases[] = {
        {"last second of NTP era 0", 4294967295u,
         {"settime 2085978495.000000", "rtc set 2036-02-07 06:28:15"}},
        {"first second of NTP era 1", 0u, {"settime 2085978496.000000", "rtc set 2036-02-07 06:28:16"}},
        {"first second past a signed 32-bit time_t", 61505152u,
         {"settime 2147483648.000000", "rtc set 2038-01-19 03:14:08"}},
        {"2040-01-01", 123010304u, {"settime 2208988800.000000", "rtc set 2040-01-01 00:00:00"}},
        {"last second of NTP era 1", 2208988799u,
         {"settime 4294967295.000000", "rtc set 2106-02-07 06:28:15"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The originate is zero and no request was sent; SetTimeFromNtp still succeeds, so the
        // reply checks have to be made before it is called.
        std::vector<uint8_t> pkt = ntp_reply_to(std::vector<uint8_t>(48, 0), c.ntp_sec, 0);
        EXPECT_EQ(0, SetTimeFromNtp(pkt.data()));
        EXPECT_EQ(c.want, fake.effects({"settime", "rtc set"}));
        fake.clear();
    }
}

TEST_F(Sntp, UnreadableClockSendsNoRequest) {
    NtpStamp kept = {1, 2};
    fake.fail_get_time = true;
    // The stamp is what later replies are matched against, so a send that fails before it has a
    // time must leave the previous one untouched.
    EXPECT_EQ(-1, SendNtpPacket(7, &kept));
    EXPECT_EQ((Lines{"syslog: get time failed!\n"}), fake.take());
    EXPECT_EQ(1u, kept.sec);
    EXPECT_EQ(2u, kept.frac);

    answer_all(20);
    EXPECT_EQ(-1, SyncNtpTime());
    EXPECT_TRUE(io.requests.empty());
    // Each of the eleven passes still waits its 6 s and tries again; an unreadable clock does not
    // end the attempt early.
    EXPECT_EQ(11u, count("syslog: get time failed!\n"));
    EXPECT_EQ(66000, fake.now_ms);
}

TEST_F(Sntp, UnreadableClockAtArrivalOnlyLeavesOutTheDelay) {
    // The request already carries its stamp when the server sees it, so failing the clock from
    // here on hits just the reading taken at arrival.
    io.server = [&](const std::vector<uint8_t> &req) {
        fake.fail_get_time = true;  // from the request on
        return std::vector<FakeNtpReply>{{20, ntp_reply_to(req, k2024, 0)}};
    };
    EXPECT_EQ(0, SyncNtpTime());
    EXPECT_EQ((Lines{"ntp recv 48", "syslog: get time failed!\n", "settime 1704067200.000000"}),
              fake.effects({"ntp recv", "syslog: get time", "syslog: delay", "settime"}));
}

TEST_F(Sntp, EmptyDatagramNeitherSetsNorSendsButUsesAPass) {
    io.arrive_at(1000, {});
    EXPECT_EQ(-1, SyncNtpTime());
    // Eleven passes, one of them spent on the empty datagram. Zero bytes received is neither an
    // error nor a time-out, so that pass sends nothing.
    EXPECT_EQ(10u, io.requests.size());
    EXPECT_EQ(0u, fake.effects({"settime"}).size());
    EXPECT_EQ(1u, count("ntp recv 0"));
}

TEST_F(Sntp, RefusedRepliesAreLoggedAndTheExchangeGoesOn) {
    int n = 0;
    io.server = [&](const std::vector<uint8_t> &req) {
        std::vector<uint8_t> r = ntp_reply_to(req, k2024, 0);
        if (n++ == 0) r[0] = 0x23;  // the first reply says mode 3
        return std::vector<FakeNtpReply>{{10, r}};
    };
    EXPECT_EQ(0, SyncNtpTime());
    // The delay is logged before the reply is checked, so the refused one has a delay line too. A
    // refusal does not send at once: the second request waits for the next time-out.
    EXPECT_EQ((Lines{"syslog: delay:10000\n", "syslog: ntp reply refused: not a server reply\n",
                     "syslog: delay:10000\n", "syslog: set time successful!\n"}),
              fake.effects({"syslog: delay", "syslog: ntp reply", "syslog: set time"}));
    EXPECT_EQ(2u, io.requests.size());
    EXPECT_EQ(1u, fake.effects({"settime"}).size());
}

TEST_F(Sntp, LateReplyToAnOlderRequestIsRefused) {
    int n = 0;
    io.server = [&](const std::vector<uint8_t> &req) {
        // The first reply arrives only after the second request went out.
        long long delay = n++ == 0 ? 6500 : 1000;
        // n has already gone up here, so the two replies carry k2024 + 1 and k2024 + 2. Request 1
        // leaves at 6000 and its reply arrives at 12500, after request 2 left at 12000, so its
        // originate no longer matches. The second reply arrives at 13000 and sets the clock.
        return std::vector<FakeNtpReply>{{delay, ntp_reply_to(req, k2024 + n, 0)}};
    };
    EXPECT_EQ(0, SyncNtpTime());
    EXPECT_EQ((Lines{"syslog: ntp reply refused: originate does not match our request\n"}),
              fake.effects({"syslog: ntp reply"}));
    EXPECT_EQ((Lines{"settime 1704067202.000000"}), fake.effects({"settime"}));
    EXPECT_EQ(13000, fake.now_ms);
}

TEST_F(Sntp, ReplyBeforeAnyRequestIsRefused) {
    // Its originate is zero, which a zeroed stamp would match, so having sent no request needs a
    // refusal of its own.
    std::vector<uint8_t> stray = ntp_reply_to(std::vector<uint8_t>(48, 0), k2024, 0);
    io.arrive_at(100, stray);
    EXPECT_EQ(-1, SyncNtpTime());
    EXPECT_EQ((Lines{"syslog: ntp reply refused: no request sent\n"}),
              fake.effects({"syslog: ntp reply"}));
    EXPECT_TRUE(fake.effects({"settime"}).empty());
}

TEST_F(Sntp, ClockThatCannotBeSetKeepsTheExchangeGoing) {
    fake.fail_set_time = true;
    answer_all(5);
    EXPECT_EQ(-1, SyncNtpTime());
    // Passes alternate: a time-out sends, the reply fails to set the clock.
    EXPECT_EQ(6u, io.requests.size());
    EXPECT_EQ(5u, count("syslog: settime error!\n"));
    // The hardware clock is written only after the system clock has been set.
    EXPECT_TRUE(io.rtc_writes.empty());
    EXPECT_TRUE(io.open_fds.empty());
}

TEST_F(Sntp, NameThatDoesNotResolveCostsOneSecondAndMovesTheSlotOn) {
    io.hosts.clear();
    EXPECT_EQ(-1, SyncNtpTime());
    EXPECT_EQ((Lines{"ntp socket", "syslog: establish socket successful!\n", "ntp bind",
                     "syslog: bind successful!\n", "syslog: ntp_server:ntp.test!\n",
                     "ntp resolve ntp.test", "sleep 1000", "close 7",
                     "syslog: getHostAddrbyName failed!\n"}),
              fake.take());
    EXPECT_EQ(1000, fake.now_ms);
    // The failed attempt used up slot 0's turn, so the next name comes from slot 1.
    EXPECT_STREQ(NtpServerTable[1], GetNtpServer());
}

TEST_F(Sntp, NoSocketFailsTheAttemptOnly) {
    // EMFILE or ENOBUFS pass; the process (uplinks, device-info) stays.
    io.socket_result = -1;
    EXPECT_EQ(-1, SyncNtpTime());
    EXPECT_EQ((Lines{"ntp socket", "syslog: establish socket was failed ! \n"}), fake.take());
    // Nothing was taken from the rotation: the next attempt starts at slot 0.
    io.socket_result = 7;
    // Lets the second attempt end at the lookup; the server name is logged before that, which is
    // all this check needs.
    io.hosts.clear();
    SyncNtpTime();
    EXPECT_EQ((Lines{"syslog: ntp_server:ntp.test!\n"}), fake.effects({"syslog: ntp_server"}));
}

// Unlike a time-out or a refused reply, each of these errors ends the attempt at once, and the
// socket must still be closed.
TEST_F(Sntp, FailuresCloseTheSocketAndFail) {
    struct Case {
        const char *name;
        std::function<void(TimesyncIoFake &)> arrange;
        Lines tail;
    } cases[] = {
        {"bind", [](TimesyncIoFake &f) { f.bind_result = -1; },
         {"ntp bind", "syslog: bind failed!\n", "close 7"}},
        {"connect", [](TimesyncIoFake &f) { f.connect_result = -1; },
         {"ntp connect 10.0.1.1:123", "syslog: connect is failed!\n", "close 7"}},
        {"select", [](TimesyncIoFake &f) { f.fail_wait = true; },
         {"syslog: connect successful!\n", "syslog: select was failed!\n", "close 7"}},
        {"receive",
         [](TimesyncIoFake &f) {
             f.fail_recv = true;
             // Something must be waiting to be read, or the receive would not be reached. At 10 ms
             // it comes in the first pass, before any request is sent.
             f.arrive_at(10, std::vector<uint8_t>(48, 0));
         },
         {"syslog: connect successful!\n", "syslog: recvfrom was failed!\n", "close 7"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each case, so one case's log, settings and forced errors don't reach the
        // next.
        OsFake f;
        TimesyncIoFake tio(f);
        f.settings["ntp_server"] = "ntp.test";
        tio.hosts["ntp.test"] = "10.0.1.1";
        sntp_rotation_reset();
        c.arrange(tio);
        EXPECT_EQ(-1, SyncNtpTime());
        Lines log = f.take();
        // Stops here on a short log, as the iterator below would otherwise point before its
        // beginning.
        ASSERT_GE(log.size(), c.tail.size());
        EXPECT_EQ(c.tail, Lines(log.end() - static_cast<long>(c.tail.size()), log.end()));
        EXPECT_TRUE(tio.open_fds.empty());
        EXPECT_TRUE(tio.requests.empty());
    }
}

TEST_F(Sntp, FailedSendIsLoggedAndTheLoopGoesOn) {
    io.send_result = -1;
    EXPECT_EQ(-1, SyncNtpTime());
    // A failed send counts as a pass like any other: the loop waits another 6 s and tries again,
    // to the same total of 66 s.
    EXPECT_EQ(11u, count("syslog: send packet to ntp server, ret: -1\n"));
    EXPECT_EQ(66000, fake.now_ms);
}

}  // namespace
