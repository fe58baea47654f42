// Reachability tracking: its settings, the rounds against a fake raw socket
// in virtual time, and what the uplink loop does with the states.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link_wake.h"
#include "net_fixture.h"
#include "reach_config.h"
#include "reach_io_fake.h"
#include "reach_track.h"

namespace {

uint32_t ip(const char *text) {
    struct in_addr a;
    inet_aton(text, &a);
    return a.s_addr;
}

TEST(ReachConfig, Targets) {
    const struct {
        const char *text;
        int rc;
        std::vector<const char *> want;
    } cases[] = {
        {"", 0, {}},
        {" , \t", 0, {}},
        {"10.99.1.1", 0, {"10.99.1.1"}},
        {"10.99.1.1, 10.99.1.2 10.99.1.3,10.99.1.4", 0,
         {"10.99.1.1", "10.99.1.2", "10.99.1.3", "10.99.1.4"}},
        {"10.99.1.1 10.99.1.2 10.99.1.3 10.99.1.4 10.99.1.5", -1, {}},  // five
        {"10.99.1.1 10.99.1.1,10.99.1.2", 0, {"10.99.1.1", "10.99.1.2"}},  // one request each
        {"10.99.1.1 10.99.1.1 10.99.1.1 10.99.1.1 10.99.1.1", 0, {"10.99.1.1"}},
        {"010.99.1.1", -1, {}},        // octal to inet_aton
        {"10.99.1", -1, {}},
        {"0.0.0.0", -1, {}},
        {"255.255.255.255", -1, {}},
        {"224.0.0.1", -1, {}},         // multicast: every host of a group would answer
        {"gw.example", -1, {}},        // no names: no lookups from the tracker
        {"10.99.1.1;reboot", -1, {}},
        {"10.99.1.1 10.99.1.1000000000000", -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t out[kReachTargetsMax];
        int n = -1;
        EXPECT_EQ(c.rc, reach_parse_targets(c.text, out, &n));
        ASSERT_EQ(static_cast<int>(c.want.size()), n);
        for (int i = 0; i < n; i++) EXPECT_EQ(ip(c.want[i]), out[i]);
    }
}

TEST(ReachConfig, Numbers) {
    const struct {
        const char *text;
        int rc;
        long v;
    } cases[] = {{"5", 0, 5},    {"1", 0, 1},     {"3600", 0, 3600}, {"0", -1, 0},
                 {"3601", -1, 0}, {"-1", -1, 0},  {"+5", -1, 0},     {" 5", -1, 0},
                 {"5s", -1, 0},  {"", -1, 0},     {"99999999999999", -1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        long v = 0;
        EXPECT_EQ(c.rc, reach_parse_number(c.text, 1, 3600, &v));
        if (c.rc == 0) {
            EXPECT_EQ(c.v, v);
        }
    }
}

class ReachTest : public NetTest {
protected:
    ReachIoFake io{fake};
    ReachTracker t;

    void SetUp() override {
        net.add("eth0", "10.0.1.100");
        net.add("wlan0", "10.0.2.100");
        // As udhcpc's script leaves them before the loop deletes one.
        routes({default_route("eth0", "10.0.1.1"), default_route("wlan0", "10.0.2.1"),
                subnet_route("eth0", "10.0.1.0"), subnet_route("wlan0", "10.0.2.0")});
        io.host("10.99.1.1").via = {"eth0"};
        io.host("10.99.1.2").via = {"eth0"};
        io.host("10.99.2.1").via = {"wlan0"};
        t.ident = 0x4242;
    }
    // One round and the rest of its interval, as the thread runs them.
    void round() {
        const long long start = fake.now_ms;
        reach_round(t);
        const long long next = start + reach_interval_ms(t);
        if (next > fake.now_ms) fake.sleep_ms(static_cast<unsigned>(next - fake.now_ms));
    }
    char state_letter(int u) {
        return t.up[u].state == kReachUp ? 'U' : t.up[u].state == kReachDown ? 'D' : '-';
    }
};

TEST_F(ReachTest, OffSendsNothingAndWritesNothing) {
    for (int i = 0; i < 20; i++) round();
    EXPECT_EQ(0, io.opens);
    EXPECT_TRUE(io.sent.empty());
    EXPECT_TRUE(fake.effects({"relay:", "set ", "syslog:"}).empty());
    for (int u = 0; u < 3; u++) {
        EXPECT_TRUE(reach_usable(u));
        EXPECT_FALSE(reach_tracked(u));
    }
    EXPECT_EQ(20 * 5000, fake.now_ms);
}

TEST_F(ReachTest, EachUplinkProbesOutOfItsOwnInterfaceWithItsOwnTable) {
    fake.settings["wan_track_ip"] = "10.99.1.1 10.99.1.2";
    fake.settings["wifi_track_ip"] = "10.99.2.1";
    reach_round(t);
    // Sequence numbers carry the round (1) and the uplink.
    EXPECT_EQ((Lines{"eth0 10.0.1.100 > 10.99.1.1 seq 4", "eth0 10.0.1.100 > 10.99.1.2 seq 4",
                     "wlan0 10.0.2.100 > 10.99.2.1 seq 5"}),
              io.sent);
    EXPECT_EQ((Lines{"relay: ip rule del pref 1201", "relay: ip rule add pref 1201 oif eth0 lookup 201",
                     "relay: ip route replace default via 10.0.1.1 dev eth0 table 201",
                     "relay: ip rule del pref 1202", "relay: ip rule add pref 1202 oif wlan0 lookup 202",
                     "relay: ip route replace default via 10.0.2.1 dev wlan0 table 202"}),
              fake.effects({"relay:"}));
    EXPECT_EQ("up", fake.settings["wan_track_state"]);
    EXPECT_EQ("up", fake.settings["wifi_track_state"]);
    EXPECT_EQ(std::to_string(fake.wall.tv_sec), fake.settings["wan_track_changed"]);
    EXPECT_EQ("7", fake.settings["wan_track_rtt_ms"]);
    EXPECT_TRUE(reach_tracked(0) && reach_tracked(1) && !reach_tracked(2));
    // All answered: the round ends with the last reply, not at the timeout.
    EXPECT_EQ(7, fake.now_ms);

    // The loop deleted wlan0's default route: its table keeps the gateway.
    routes({default_route("eth0", "10.0.1.1"), subnet_route("wlan0", "10.0.2.0")});
    fake.clear();
    io.sent.clear();
    round();
    round();
    EXPECT_TRUE(fake.effects({"relay:"}).empty());
    EXPECT_EQ(6u, io.sent.size());
    EXPECT_EQ(kReachUp, t.up[1].state);

    // A lost round: the table's route may have gone with a renew's address
    // flush, so it is set again (once) before the next round.
    io.host("10.99.2.1").up = false;
    round();
    io.host("10.99.2.1").up = true;
    fake.clear();
    round();
    round();
    EXPECT_EQ((Lines{"relay: ip route replace default via 10.0.2.1 dev wlan0 table 202"}),
              fake.effects({"relay:"}));
}

// Without a default route seen: the static gateway of a static uplink, none
// for one by DHCP (its requests then wait for one), ppp without a gateway.
TEST_F(ReachTest, GatewayOfTheUplinkTableWithoutADefaultRouteSeen) {
    routes({subnet_route("eth0", "10.0.1.0"), subnet_route("wlan0", "10.0.2.0")});
    net.add("ppp0", "10.0.4.100");
    fake.settings = {{"wan_track_ip", "10.99.1.1"}, {"wifi_track_ip", "10.99.2.1"},
                     {"modem_track_ip", "10.99.4.1"}, {"wired_connect_type", "0"},
                     {"wan_static_gw", "10.0.1.254"}, {"wifi_connect_type", "1"},
                     {"wifi_static_gw", "10.0.2.254"}};
    reach_round(t);
    EXPECT_EQ((Lines{"relay: ip route replace default via 10.0.1.254 dev eth0 table 201",
                     "relay: ip route replace default dev ppp0 table 203"}),
              fake.effects({"relay: ip route"}));
    // All three probed all the same.
    EXPECT_EQ(3u, io.sent.size());
}

TEST_F(ReachTest, DownAfterLostRoundsUpAfterAnsweredOnes) {
    const struct {
        const char *answers;  // per round: 1 answered, 0 lost
        const char *down, *up;
        const char *states;   // after each round
    } cases[] = {
        {"1101101101", nullptr, nullptr, "UUUUUUUUUU"},  // never three lost in a row
        {"000", nullptr, nullptr, "UUD"},
        {"0001101111", nullptr, nullptr, "UUDDDDDDUU"},  // the answered run starts again
        {"0011", "1", "2", "DDDU"},
        {"0000000000", "10", nullptr, "UUUUUUUUUD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        t = ReachTracker();
        t.ident = 0x4242;
        reach_shared_reset(true);
        fake.settings["wan_track_ip"] = "10.99.1.1";
        if (c.down) fake.settings["track_down_count"] = c.down; else fake.settings.erase("track_down_count");
        if (c.up) fake.settings["track_up_count"] = c.up; else fake.settings.erase("track_up_count");
        const int pokes = events.pokes;
        std::string got;
        int changes = 0;
        for (const char *a = c.answers; *a; a++) {
            io.host("10.99.1.1").up = *a == '1';
            round();
            got += state_letter(0);
            EXPECT_EQ(got.back() != 'D', reach_usable(0));
            changes += got.size() > 1 && got[got.size() - 1] != got[got.size() - 2];
        }
        EXPECT_EQ(c.states, got);
        changes += c.states[0] == 'D';
        EXPECT_EQ(changes, static_cast<int>(t.changes));
        // Every change wakes the loop, and the store shows the last one.
        EXPECT_EQ(changes, events.pokes - pokes);
        EXPECT_EQ(got.back() == 'D' ? "down" : "up", fake.settings["wan_track_state"]);
    }
}

TEST_F(ReachTest, OneAnsweringTargetIsEnough) {
    fake.settings["wan_track_ip"] = "10.99.1.1,10.99.1.2";
    io.host("10.99.1.1").up = false;
    io.host("10.99.1.2").rtt_ms = 12;
    for (int i = 0; i < 10; i++) round();
    EXPECT_EQ(kReachUp, t.up[0].state);
    EXPECT_EQ(0u, t.changes);
    EXPECT_EQ("12", fake.settings["wan_track_rtt_ms"]);
}

// How long each round waits: the full timeout until times are known, then
// four times the longest recent one; a late answer brings the full timeout back.
TEST_F(ReachTest, ARoundWaitsForFourTimesTheLongestRecentAnswer) {
    fake.settings["wan_track_ip"] = "10.99.1.1";
    ReachIoFake::Host &h = io.host("10.99.1.1");
    const struct {
        bool up;
        unsigned rtt_ms;
        long long round_ms;  // how long reach_round took
        int lost;            // lost rounds in a row after it
    } steps[] = {
        {true, 7, 7, 0},
        {false, 0, 100, 1},     // 4 x 7 is below the least wait
        {true, 40, 40, 0},
        {false, 0, 160, 1},
        {true, 300, 160, 2},    // slower now: late, so lost ...
        {true, 300, 300, 0},    // ... and the next one waits the full second
        {false, 0, 1000, 1},    // 4 x 300 is above the timeout
    };
    for (const auto &st : steps) {
        SCOPED_TRACE("rtt " + std::to_string(st.rtt_ms) + (st.up ? "" : ", host down"));
        h.up = st.up;
        h.rtt_ms = st.rtt_ms;
        const long long start = fake.now_ms;
        reach_round(t);
        EXPECT_EQ(st.round_ms, fake.now_ms - start);
        EXPECT_EQ(st.lost, t.up[0].lost);
        fake.sleep_ms(static_cast<unsigned>(start + 5000 - fake.now_ms));
    }
    EXPECT_EQ(kReachUp, t.up[0].state);
}

TEST_F(ReachTest, RepliesThatAreNotThisRoundsAnswerDoNotCount) {
    fake.settings["wan_track_ip"] = "10.99.1.1";
    io.host("10.99.1.1").up = false;
    const uint32_t me = ip("10.0.1.100"), far = ip("10.99.1.1");
    for (int r = 1; r <= 3; r++) {
        const uint16_t seq = static_cast<uint16_t>(r << 2);
        std::vector<uint8_t> cut = ReachIoFake::reply(far, me, 0x4242, seq);
        cut.resize(25);
        io.noise = {
            ReachIoFake::reply(far, me, 0x4243, seq),                            // another prober
            ReachIoFake::reply(far, me, 0x4242, static_cast<uint16_t>(seq - 4)),  // last round's
            ReachIoFake::reply(far, me, 0x4242, static_cast<uint16_t>(seq | 1)),  // for Wi-Fi
            ReachIoFake::reply(ip("10.99.9.9"), me, 0x4242, seq),                // not a target
            ReachIoFake::reply(far, me, 0x4242, seq, 8),                         // a request
            cut,
        };
        round();
    }
    EXPECT_EQ(kReachDown, t.up[0].state);
}

TEST_F(ReachTest, WithoutCarrierOrAddressNothingIsSentAndTheStateStays) {
    fake.settings["wan_track_ip"] = "10.99.1.1";
    fake.settings["wifi_track_ip"] = "10.99.2.1";
    net.set_carrier("eth0", false);
    net.find("wlan0")->addr = "";
    for (int i = 0; i < 10; i++) round();
    EXPECT_TRUE(io.sent.empty());
    EXPECT_EQ(kReachUp, t.up[0].state);
    EXPECT_EQ(kReachUp, t.up[1].state);
    // Cable back, upstream dead: down after the lost rounds.
    net.set_carrier("eth0", true);
    io.host("10.99.1.1").up = false;
    for (int i = 0; i < 3; i++) round();
    EXPECT_EQ(kReachDown, t.up[0].state);
}

TEST_F(ReachTest, RefusedSettingsAreSaidOnceAndTheDefaultsUsed) {
    fake.settings["wan_track_ip"] = "10.99.1.1";
    fake.settings["modem_track_ip"] = "10.99.3.1 example";
    fake.settings["track_interval"] = "0";
    fake.settings["track_timeout_ms"] = "50";
    fake.settings["track_down_count"] = "x\nforged line";
    for (int i = 0; i < 4; i++) round();
    EXPECT_EQ(5000u, t.cfg.interval_ms);
    EXPECT_EQ(1000u, t.cfg.timeout_ms);
    EXPECT_EQ(3, t.cfg.down_after);
    EXPECT_EQ(0, t.cfg.ntargets[2]);
    EXPECT_EQ((Lines{"syslog: linkmgr: modem_track_ip refused (up to 4 IPv4 addresses, blanks or "
                     "commas between); not tracked: \"10.99.3.1 example\"\n",
                     "syslog: linkmgr: track_interval refused (1 to 3600 seconds); 5 used: \"0\"\n",
                     "syslog: linkmgr: track_timeout_ms refused (100 to 10000 ms); 1000 used: \"50\"\n",
                     "syslog: linkmgr: track_down_count refused (1 to 100 lost rounds); 3 used\n",
                     "syslog: linkmgr: wan reachability tracking on\n"}),
              fake.effects({"syslog: linkmgr: "}));
    EXPECT_EQ(4 * 5000, fake.now_ms);

    // A timeout longer than the interval is cut to it.
    fake.settings = {{"wan_track_ip", "10.99.1.1"}, {"track_interval", "1"}, {"track_timeout_ms", "3000"}};
    round();
    EXPECT_EQ(1000u, t.cfg.timeout_ms);
}

TEST_F(ReachTest, TurnedOffAtRunTimeUndoesItsTableAndFallsSilent) {
    fake.settings["wan_track_ip"] = "10.99.1.1";
    io.host("10.99.1.1").up = false;
    for (int i = 0; i < 3; i++) round();
    ASSERT_FALSE(reach_usable(0));
    fake.clear();
    fake.settings.erase("wan_track_ip");
    round();
    EXPECT_EQ((Lines{"relay: ip rule del pref 1201", "relay: ip route flush table 201"}),
              fake.effects({"relay:"}));
    EXPECT_EQ("off", fake.settings["wan_track_state"]);
    EXPECT_TRUE(reach_usable(0));
    EXPECT_FALSE(reach_tracked(0));
    EXPECT_FALSE(io.is_open);
    const size_t sent = io.sent.size();
    for (int i = 0; i < 5; i++) round();
    EXPECT_EQ(sent, io.sent.size());
    // On again: starts up, table set again.
    fake.settings["wan_track_ip"] = "10.99.1.1";
    round();
    EXPECT_EQ(kReachUp, t.up[0].state);
    EXPECT_EQ(sent + 1, io.sent.size());
}

TEST_F(ReachTest, UnreadableSocketIsSaidOnceAndTriedEachRound) {
    fake.settings["wan_track_ip"] = "10.99.1.1";
    io.fail_open = true;
    for (int i = 0; i < 3; i++) round();
    EXPECT_EQ(3, io.opens);
    EXPECT_EQ(1u, fake.effects({"syslog: linkmgr: reachability socket"}).size());
    EXPECT_TRUE(reach_usable(0));
    io.fail_open = false;
    round();
    EXPECT_EQ(1u, io.sent.size());
}

// 30 % of the requests lost at random, default thresholds, ten minutes.
TEST_F(ReachTest, RandomLossDoesNotFlap) {
    fake.settings["wan_track_ip"] = "10.99.1.1 10.99.1.2";
    io.host("10.99.1.1").loss = 0.3;
    io.host("10.99.1.2").loss = 0.3;
    int rounds = 0;
    while (fake.now_ms < 10 * 60 * 1000) {
        round();
        rounds++;
    }
    EXPECT_EQ(0u, t.changes);
    EXPECT_EQ(kReachUp, t.up[0].state);
    // At most one request per target and interval.
    EXPECT_EQ(static_cast<size_t>(2 * rounds), io.sent.size());
    EXPECT_EQ(10 * 60 / 5, rounds);
}

// The uplink loop with tracking states set by hand.
class ReachLoopTest : public NetTest {
protected:
    KernelRoutes kernel;
    void SetUp() override {
        net.add("eth0", "10.0.1.100");
        net.add("wlan0", "10.0.2.100");
        fake.relay_handler = [this](const std::string &r) { return kernel.apply(fake, r); };
        fake.add_process(301, {"udhcpc", "-i", "eth0"});
        fake.add_process(300, {"udhcpc", "-i", "wlan0"});
        kernel.add("eth0", "10.0.1.0", "0.0.0.0", "255.255.255.0");
        kernel.add("wlan0", "10.0.2.0", "0.0.0.0", "255.255.255.0");
        sync();
        fake.settings = {{"wired_connect_type", "1"}, {"wan_static_gw", "10.0.1.1"},
                         {"cur_net_policy", "-1"}, {"wan_track_ip", "10.99.1.1"},
                         {"wifi_track_ip", "10.99.2.1"}};
        fake.files["/tmp/eth0/resolv.conf"] = "nameserver 10.0.1.1\n";
        fake.files["/tmp/wlan0/resolv.conf"] = "nameserver 10.0.2.1\n";
        reach_shared_set(0, kReachUp);
        reach_shared_set(1, kReachUp);
        reach_take_change();
        fake.relay_handler = [this](const std::string &r) {
            int rc = kernel.apply(fake, r);
            sync();
            return rc;
        };
        netSwitchPass(ns);
        netSwitchPass(ns);
        ASSERT_EQ(0, ns.curLink);
        fake.clear();
    }
    void sync() { fake.files["/proc/net/route"] = kernel.table(); }
    std::string policy() { return fake.settings["cur_net_policy"]; }
};

TEST_F(ReachLoopTest, ActiveUplinkUnreachableFailsOverAndBack) {
    reach_shared_set(0, kReachDown);
    netSwitchPass(ns);
    EXPECT_EQ(1, ns.curLink);
    EXPECT_EQ("1", policy());
    EXPECT_FALSE(kernel.has_default("eth0"));
    netSwitchPass(ns);
    EXPECT_EQ(1, ns.curLink);
    reach_shared_set(0, kReachUp);
    fake.clear();
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
    EXPECT_EQ("0", policy());
    // The waiting Wi-Fi is tracked: its lease is kept, the wired one renewed.
    Lines kills = fake.effects({"kill"});
    EXPECT_EQ(kills.end(), std::find(kills.begin(), kills.end(), "kill 300 SIGUSR2"));
    EXPECT_NE(kills.end(), std::find(kills.begin(), kills.end(), "kill 301 SIGUSR1"));
}

TEST_F(ReachLoopTest, UnreachableBackupIsSkipped) {
    reach_shared_set(1, kReachDown);
    net.set_carrier("eth0", false);
    netSwitchPass(ns);
    // Wi-Fi would have been next: nothing reachable, so the best with
    // carrier - Wi-Fi, the only one left - is taken all the same.
    EXPECT_EQ(1, ns.curLink);
    fake.clear();
    // Wired cable back, but its upstream now dead too, Wi-Fi unreachable:
    // wired comes first among the unreachable, and Wi-Fi is left.
    net.set_carrier("eth0", true);
    reach_shared_set(0, kReachDown);
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
}

TEST_F(ReachLoopTest, NothingReachableKeepsTheActiveUplinkWithoutChurn) {
    reach_shared_set(0, kReachDown);
    reach_shared_set(1, kReachDown);
    for (int i = 0; i < 3; i++) {
        netSwitchPass(ns);
        EXPECT_EQ(0, ns.curLink);
    }
    EXPECT_TRUE(fake.effects({"relay: route del default"}).empty());
    EXPECT_TRUE(fake.effects({"set cur_net_policy"}).empty());
    EXPECT_TRUE(kernel.has_default("eth0"));
}

TEST_F(ReachLoopTest, ATrackingChangeEndsThePauseAtOnce) {
    events.dump = {nl::join({nl::link("eth0", 2, IFF_UP | IFF_RUNNING, false, true),
                             nl::link("wlan0", 3, IFF_UP | IFF_RUNNING, false, true)})};
    netSwitchPass(ns);  // the socket is open from here on
    fake.clear();
    const long long t0 = fake.now_ms;
    events.at(t0 + 700, {}, [] { reach_shared_set(0, kReachDown); });
    netSwitchPass(ns);
    Lines a = fake.take({"sleep"});
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 700", a[0]);
    EXPECT_EQ(1, ns.curLink);
}

}  // namespace
