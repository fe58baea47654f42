// Adapter and link checks: interface presence, the gateway probe sums, update
// requests, low-power waiting, the MAC address and driver loading.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "adapter_check.h"
#include "icmp_ping.h"
#include "os_fake.h"
#include "wlan_os_fake.h"

namespace {

using Lines = std::vector<std::string>;

// wlan is built on fake and so is declared after it. Its "sendto" and "alarm" lines land in fake's
// transcript, where the tests count them.
struct AdapterTest : ::testing::Test {
    OsFake fake;
    FakeWlanOs wlan{fake};
    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        // The prober is reached through an accessor and outlives the fixture; zeroing it keeps one
        // test's probes out of the next.
        memset(&icmp_ping_prober(), 0, sizeof icmp_ping_prober());
    }
};

TEST_F(AdapterTest, InterfaceListedInKernelFiles) {
    const struct {
        const char *content;  // null: file missing
        int result;
    } cases[] = {
        {"Inter-|   Receive\n  eth0: 1 2 3\n wlan0: 4 5 6\n", 1},
        {"  wlan01: 1 2\n", 1},  // a longer name counts too
        {"  eth0: 1 2\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        // Files stay in the fake from case to case, so both are erased first; the null case then
        // really finds them missing.
        fake.files.erase("/proc/net/dev");
        fake.files.erase("/proc/net/dev_mcast");
        if (c.content) {
            fake.files["/proc/net/dev"] = c.content;
            fake.files["/proc/net/dev_mcast"] = c.content;
        }
        fake.clear();
        EXPECT_EQ(c.result, wifiCheckDeviceExist());
        EXPECT_EQ(c.result, wifiCheckMcast());
        // A missing file gives 0 like an absent interface, but each check also reports the path it
        // could not open.
        if (!c.content) {
            EXPECT_EQ((Lines{"out: wlanmgr open :/proc/net/dev error\n",
                             "out: wlanmgr open :/proc/net/dev_mcast error\n"}),
                      fake.effects({"out:"}));
        }
    }
}

// Two answers make the link good, within at most four probes, and probing ends at the second
// answer. {true, false, true} gives 1 after three probes; {true, false, false, false} uses all
// four and gives 0. Four misses also take four probes, although two answers are out of reach after
// the third.
TEST_F(AdapterTest, PingIpProbeSums) {
    const struct {
        std::vector<bool> answers;
        int result;
        size_t probes;
    } cases[] = {
        {{true, true}, 1, 2},
        {{false, true, false, true}, 1, 4},
        {{true, false, false, false}, 0, 4},
        {{true, false, true}, 1, 3},
        {{false, false, false, false}, 0, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.answers));
        wlan.answers.assign(c.answers.begin(), c.answers.end());
        fake.clear();
        EXPECT_EQ(c.result, WifiPingIp("10.0.0.1"));
        // effects() matches by prefix, so this counts the lines that begin with "alarm 60", one
        // for each request sent.
        EXPECT_EQ(c.probes, fake.effects({"sendto"}).size());
        // Each probe: one request, interval 60 s.
        EXPECT_EQ(c.probes, fake.effects({"alarm 60"}).size());
    }
}

// The result 0 alone could also come from unanswered probes; the empty transcript shows that
// nothing was sent.
TEST_F(AdapterTest, PingIpNeverProbesNothing) {
    EXPECT_EQ(0, WifiPingIp(nullptr));
    EXPECT_EQ(0, WifiPingIp("0.0.0.0"));
    EXPECT_EQ(0, WifiPingIp("10.0.0.0.0"));  // contains 0.0.0.0
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(AdapterTest, LinkCheck) {
    // DHCP: no probe, link good.
    EXPECT_EQ(1, wifiLinkCheck());
    // take() empties the transcript, so the next stage is compared with its own lines alone.
    EXPECT_EQ((Lines{"out: ping result = 1 +++++++++++++++\n"}), fake.take());
    // Static without a gateway setting: the gateway the route uses is probed,
    // not "0.0.0.0" (which failed at once and tore a good link down).
    fake.settings["wifi_connect_type"] = "3";
    // Two answers are just enough for a good link, hence exactly two "sendto" lines below.
    wlan.answers = {true, true};
    EXPECT_EQ(1, wifiLinkCheck());
    EXPECT_EQ((Lines{"out: wlanmgr WifiPingGw +++++++++++++++ ip = 192.168.0.1 \n",
                     "sendto 192.168.0.1 seq=0", "sendto 192.168.0.1 seq=0",
                     "out: ping result = 1 +++++++++++++++\n"}),
              fake.take({"out: wlanmgr", "out: ping result", "sendto"}));
    // A configured gateway takes the place of the route's. The transcript was emptied by the last
    // take(), so the count of 2 belongs to this call.
    fake.settings["wifi_static_gw"] = "10.0.0.1";
    wlan.answers = {true, true};
    EXPECT_EQ(1, wifiLinkCheck());
    EXPECT_EQ(2u, fake.effects({"sendto 10.0.0.1"}).size());
}

// Here 0 means a request was taken and 1 that there was none. Taking it writes "0" back, which is
// why the next call gives 1. "yes" does not count as a request, while -3 does, so the value need
// not be exactly 1.
TEST_F(AdapterTest, UpdateRequestTakenOnce) {
    EXPECT_EQ(1, wifiCheckUpdate());
    fake.settings["network_wifi_update"] = "1";
    EXPECT_EQ(0, wifiCheckUpdate());
    EXPECT_EQ("0", fake.settings["network_wifi_update"]);
    EXPECT_EQ(1, wifiCheckUpdate());
    EXPECT_EQ((Lines{"set network_wifi_update=0", "syslog: wlanmgr network_wifi_update=1\n"}), fake.take());
    fake.settings["network_wifi_update"] = "yes";
    EXPECT_EQ(1, wifiCheckUpdate());
    fake.settings["network_wifi_update"] = "-3";
    EXPECT_EQ(0, wifiCheckUpdate());
}

TEST_F(AdapterTest, LowPowerWaitsOnlyForOne) {
    fake.settings["low_power_mode"] = "2";
    wifiWaitLowPower();
    EXPECT_TRUE(fake.log.empty());
    fake.settings["low_power_mode"] = "1";
    // The mode is looked at between sleeps of 5000 ms. The change at 12000 falls inside the third
    // sleep (10000 to 15000) and is noticed at 15000, hence three sleeps.
    fake.at(12000, [this] { fake.settings["low_power_mode"] = "0"; });
    wifiWaitLowPower();
    EXPECT_EQ((Lines{"sleep 5000", "sleep 5000", "sleep 5000"}), fake.take());
}

TEST_F(AdapterTest, MacAddress) {
    EXPECT_EQ(0, wifiGetMac());
    EXPECT_EQ((Lines{"syslog: MAC: 00:e0:4c:81:92:a3\n", "set wireless_mac=00:e0:4c:81:92:a3"}), fake.take());
    // The query's failure code is passed on as the result, and each code has its own message: 3
    // goes to syslog, 2 to stderr.
    wlan.hwaddr_rc = 3;
    EXPECT_EQ(3, wifiGetMac());
    EXPECT_EQ((Lines{"syslog: error ioctl"}), fake.take());
    wlan.hwaddr_rc = 2;
    EXPECT_EQ(2, wifiGetMac());
    EXPECT_EQ((Lines{"err: error sock: Too many open files\n"}), fake.take());
    // Neither failed query touched the address stored by the first call.
    EXPECT_EQ("00:e0:4c:81:92:a3", fake.settings["wireless_mac"]);
}

// Each matching lsusb line loads a driver, without merging repeats: device 005 loads 8821cu again
// after device 004. Device 004 holds both ids and loads 8821cu alone, so 0bda:c820 wins over
// 0bda:f179 on one line.
TEST_F(AdapterTest, LoadDriver) {
    fake.pipes["lsusb"] = {{"Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n"
                            "Bus 001 Device 003: ID 0bda:f179 Realtek Semiconductor Corp. 802.11n\n"
                            "Bus 001 Device 004: ID 0bda:f179 0bda:c820 both\n"
                            "Bus 001 Device 005: ID 0bda:c820 Realtek\n",
                            0}};
    wifiLoadDriver();
    EXPECT_EQ((Lines{"pipe: lsusb", "out: find wifi RTL8188FU \n", "sh: insmod /lib/modules/8188fu.ko",
                     "out: find wifi RTL8821CU \n", "sh: insmod /lib/modules/8821cu.ko",
                     "out: find wifi RTL8821CU \n", "sh: insmod /lib/modules/8821cu.ko"}),
              fake.take());
    fake.pipes["lsusb"] = {{"Bus 001 Device 001: ID 1d6b:0002\n", 0}};
    wifiLoadDriver();
    // A list without a known id and an lsusb that cannot start end alike: nothing is loaded and
    // nothing printed.
    fake.pipes["lsusb"] = {{"", -1}};
    wifiLoadDriver();
    EXPECT_EQ((Lines{"pipe: lsusb", "pipe: lsusb"}), fake.take());
}

}  // namespace
