// The uplink priority loop in virtual time: the curLink machine, each
// candidate's activation, and whole passes over a changing device.
#include <gtest/gtest.h>

#include <errno.h>
#include <net/if.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "gateway_restore.h"
#include "link_wake.h"
#include "net_fixture.h"

namespace {

const std::string kDel = "relay: route del default";

class NetSwitchTest : public NetTest {
protected:
    KernelRoutes kernel;

    void SetUp() override {
        net.add("eth0", "10.0.1.100");
        net.add("wlan0", "10.0.2.100");
        fake.relay_handler = [this](const std::string &r) { return kernel.apply(fake, r); };
        fake.add_process(301, {"udhcpc", "-i", "eth0"});
        fake.add_process(300, {"udhcpc", "-i", "wlan0"});
        fresh();
    }
    // Subnet routes only, DHCP wired with a static gateway, every uplink's
    // resolver file in place, nothing active yet.
    void fresh() {
        ns = NetSwitch();
        kernel.routes.clear();
        kernel.add("eth0", "10.0.1.0", "0.0.0.0", "255.255.255.0");
        kernel.add("wlan0", "10.0.2.0", "0.0.0.0", "255.255.255.0");
        sync();
        fake.settings = {{"wired_connect_type", "1"}, {"wan_static_gw", "10.0.1.1"},
                         {"cur_net_policy", "-1"}};
        fake.symlinks.clear();
        fake.owners.clear();
        fake.files.erase("/etc/resolv.conf");
        fake.files["/tmp/eth0/resolv.conf"] = "nameserver 10.0.1.1\n";
        fake.files["/tmp/wlan0/resolv.conf"] = "nameserver 10.0.2.1\n";
        fake.files["/tmp/ppp/resolv.conf"] = "nameserver 10.0.4.1\n";
        fake.files["/tmp/usb0/resolv.conf"] = "nameserver 10.0.3.1\n";
    }
    void sync() { fake.files["/proc/net/route"] = kernel.table(); }
    void cellular_3g() {
        fake.settings["wire1_enable"] = "1";
        fake.settings["pppd_linkup"] = "1";
    }
    // The cellular DHCP client, found by command line and pid file alike.
    void cellular_client() {
        fake.add_process(500, {"udhcpc", "-i", "usb0", "-p", "/tmp/run/udhcpc.pid"});
        fake.files["/tmp/run/udhcpc.pid"] = "500\n";
    }
    void cellular_4g() {
        fake.settings["wan_dial"] = "2";
        fake.settings["wire1_enable"] = "1";
        fake.settings["lte_linkup"] = "1";
        cellular_client();
        ns.wanDial = 2;
    }
    std::string policy() { return fake.settings["cur_net_policy"]; }
    static Lines dels() { return {kDel, kDel, kDel}; }
    static Lines cat(std::initializer_list<Lines> parts) {
        Lines all;
        for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

// Settings writes ("cur_net_policy") among the effects.
bool writes_settings(const Lines &acts) {
    return std::any_of(acts.begin(), acts.end(),
                       [](const std::string &l) { return l.rfind("set ", 0) == 0; });
}

bool is_activation(const Lines &acts) {
    return std::count(acts.begin(), acts.end(), kDel) == 3 &&
           std::any_of(acts.begin(), acts.end(),
                       [](const std::string &l) { return l.rfind("set cur_net_policy=", 0) == 0; });
}

TEST_F(NetSwitchTest, StateTableRows) {
    cellular_3g();
    struct Usability {
        int code;
        std::function<void(bool)> set;
    };
    const Usability cands[] = {
        {0, [&](bool on) { fake.settings["wan_enable"] = on ? "1" : "0"; }},
        {1, [&](bool on) { kernel.wifi_stat = on ? 2 : 1; }},
        {2, [&](bool on) { fake.settings["pppd_linkup"] = on ? "1" : "0"; }},
    };
    for (const Usability &u : cands) {
        const int c = u.code;
        for (bool usable : {true, false}) {
            for (int before : {c, -1, (c + 1) % 3}) {
                SCOPED_TRACE("candidate " + std::to_string(c) + (usable ? " usable" : " unusable") +
                             ", curLink before " + std::to_string(before));
                u.set(usable);
                ns.curLink = before;
                fake.clear();
                int rc = checkPriority(ns, c);
                Lines a = acts();
                if (usable) {
                    EXPECT_EQ(1, rc);
                    EXPECT_EQ(before, ns.curLink);  // the loop sets it to c
                    EXPECT_EQ(before != c, is_activation(a));
                    // Re-confirmation never rewrites "cur_net_policy".
                    if (before == c) {
                        EXPECT_FALSE(writes_settings(a));
                    }
                } else {
                    EXPECT_EQ(-1, rc);
                    EXPECT_EQ(before == c ? -1 : before, ns.curLink);
                    EXPECT_FALSE(is_activation(a));
                    EXPECT_FALSE(writes_settings(a));
                }
            }
        }
    }
    // Any other code counts as chosen at once; nothing past the preamble.
    for (int before : {0, -1, 7}) {
        ns.curLink = before;
        fake.clear();
        EXPECT_EQ(1, checkPriority(ns, 7));
        EXPECT_EQ(before, ns.curLink);
        EXPECT_TRUE(acts().empty());
    }
}

TEST_F(NetSwitchTest, WiredActivationWithStaticGatewayAndDhcp) {
    cellular_client();
    // The leases left behind go (Wi-Fi, then cellular); the static gateway is
    // added before the wired lease is renewed.
    EXPECT_EQ(1, checkPriority(ns, 0));
    EXPECT_EQ(cat({dels(),
                   {"exec: gpioctl setled 1 0", "kill 300 SIGUSR2", "kill 500 SIGUSR2",
                    "relay: route add default gw 10.0.1.1 dev eth0", "kill 301 SIGUSR2", "sleep 100",
                    "kill 301 SIGUSR1", "sleep 200", "relay: cp /tmp/eth0/resolv.conf /etc",
                    "set cur_net_policy=0"}}),
              acts());
    EXPECT_EQ("nameserver 10.0.1.1\n", fake.files["/etc/resolv.conf"]);
}

TEST_F(NetSwitchTest, WiredReconfirmRestoresAMissingResolverOnlyForDhcp) {
    kernel.add("eth0", "0.0.0.0", "10.0.1.1", "0.0.0.0");
    sync();
    const struct {
        const char *type;
        bool resolver_there;
        bool copied;
    } cases[] = {{"1", false, true}, {"1", true, false}, {"0", false, false}, {"2", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("type ") + c.type + (c.resolver_there ? ", resolver there" : ""));
        fake.settings["wired_connect_type"] = c.type;
        fake.files.erase("/etc/resolv.conf");
        if (c.resolver_there) fake.files["/etc/resolv.conf"] = "nameserver 10.0.1.1\n";
        ns.curLink = 0;
        fake.clear();
        EXPECT_EQ(1, checkPriority(ns, 0));
        EXPECT_EQ(c.copied ? Lines{"relay: cp /tmp/eth0/resolv.conf /etc"} : Lines{},
                  fake.effects({"relay: cp"}));
    }
}

TEST_F(NetSwitchTest, WiredActivationStatic) {
    fake.settings["wired_connect_type"] = "0";
    fake.settings.erase("wan_static_gw");
    fake.settings["wire_pri_dns"] = "9.9.9.9";
    gate_on();
    EXPECT_EQ(1, checkPriority(ns, 0));
    EXPECT_EQ(cat({dels(),
                   {"exec: gpioctl setled 1 0", "kill 300 SIGUSR2",
                    "write /etc/resolv.conf", "set cur_net_policy=0"}}),
              acts());
    EXPECT_EQ("nameserver 9.9.9.9\n", fake.files["/etc/resolv.conf"]);
}

TEST_F(NetSwitchTest, WiredDhcpWithoutClientOrResolverFile) {
    fake.remove_process(301);
    fake.files.erase("/tmp/eth0/resolv.conf");
    fake.settings.erase("wan_static_gw");
    EXPECT_EQ(1, checkPriority(ns, 0));
    // The file wait gives up after 25 s; the uplink is activated anyway.
    EXPECT_EQ(cat({dels(),
                   {"exec: gpioctl setled 1 0", "kill 300 SIGUSR2", "sleep 200",
                    "sleep 5000", "sleep 5000", "sleep 5000", "sleep 5000", "sleep 5000",
                    "set cur_net_policy=0"}}),
              acts());
}

TEST_F(NetSwitchTest, WifiActivationDhcpWithMessages) {
    gate_on();
    EXPECT_EQ(1, checkPriority(ns, 1));
    EXPECT_EQ((Lines{"relay: GET_WIFI_STAT",
                     "syslog: netswitch checkPriority choice wifi connectType=1,wifi_en=1,wifi_stat=2\n",
                     kDel, kDel, kDel, "exec: gpioctl setled 1 0",
                     "syslog: Release4GDhcp qure udhcpc -i usb0 -p /tmp/run/udhcpc.pid\n",
                     "kill 300 SIGUSR2", "sleep 100", "kill 300 SIGUSR1", "sleep 100",
                     "syslog: netswitch checkPriority cp /tmp/wlan0/resolv.conf /etc \n",
                     "relay: cp /tmp/wlan0/resolv.conf /etc", "set cur_net_policy=1",
                     "syslog: netswitch ------------checkPriority set wifi DONE!--------------\n"}),
              fake.take({"relay", "syslog", "exec", "kill", "sleep", "set"}));
}

TEST_F(NetSwitchTest, WifiActivationStaticAndWithoutClient) {
    fake.settings["wifi_connect_type"] = "0";
    fake.settings["wifi_static_gw"] = "192.168.0.1";
    fake.settings["wifi_pri_dns"] = "192.168.0.1";
    EXPECT_EQ(1, checkPriority(ns, 1));
    EXPECT_EQ(cat({{"relay: GET_WIFI_STAT"}, dels(),
                   {"exec: gpioctl setled 1 0", "relay: route add default gw 192.168.0.1 dev wlan0",
                    "write /etc/resolv.conf", "set cur_net_policy=1"}}),
              acts());

    // DHCP without a running client: logged, no signal, the rest goes on.
    fake.settings["wifi_connect_type"] = "1";
    fake.remove_process(300);
    gate_on();
    ns.curLink = -1;
    EXPECT_EQ(1, checkPriority(ns, 1));
    Lines log = fake.effects({"syslog: netswitch checkPriority get wifi"});
    EXPECT_EQ((Lines{"syslog: netswitch checkPriority get wifi udhcpc pid error\n"}), log);
    EXPECT_TRUE(fake.take({"kill"}).empty());
}

TEST_F(NetSwitchTest, WifiAccessPointIsSkippedAndDisabledWifiStillAsks) {
    gate_on();
    fake.settings["wifi_connect_type"] = "2";
    ns.curLink = 1;
    EXPECT_EQ(-1, checkPriority(ns, 1));
    EXPECT_EQ(-1, ns.curLink);
    EXPECT_TRUE(fake.effects({"relay"}).empty());
    EXPECT_EQ((Lines{"syslog: netswitch checkPriority wifi_ap_en jump to next\n"}), fake.take({"syslog"}));

    fake.settings["wifi_enable"] = "0";
    for (const char *type : {"1", "2"}) {
        fake.settings["wifi_connect_type"] = type;
        EXPECT_EQ(-1, checkPriority(ns, 1));
        EXPECT_EQ((Lines{"relay: GET_WIFI_STAT",
                         std::string("syslog: netswitch checkPriority choice wifi connectType=") + type +
                             ",wifi_en=0,wifi_stat=2\n",
                         "syslog: netswitch checkPriority set error WIFI is disable\n"}),
                  fake.take({"relay", "syslog"}));
    }
}

TEST_F(NetSwitchTest, Cellular3gActivation) {
    cellular_3g();
    cellular_client();  // a 4G client left from an earlier dial mode: its lease goes too
    EXPECT_EQ(1, checkPriority(ns, 2));
    EXPECT_EQ(cat({dels(),
                   {"kill 300 SIGUSR2", "kill 500 SIGUSR2", "set cur_net_policy=2", "relay: cp /tmp/ppp/resolv.conf /etc",
                    "relay: route add -net 0.0.0.0 netmask 0.0.0.0 dev ppp0", "exec: gpioctl setled 1 1"}}),
              acts());
    EXPECT_TRUE(kernel.has_default("ppp0"));
}

TEST_F(NetSwitchTest, Cellular4gRenewsWithoutReleaseAndLightsTheLedByThePidFile) {
    cellular_4g();
    EXPECT_EQ(1, checkPriority(ns, 2));
    // The resolver copy is announced even with the gate closed.
    EXPECT_EQ((Lines{"syslog: netswitch checkPriority cp /tmp/usb0/resolv.conf /etc\n"}),
              fake.effects({"syslog"}));
    EXPECT_EQ(cat({dels(),
                   {"kill 300 SIGUSR2", "set cur_net_policy=2", "relay: cp /tmp/usb0/resolv.conf /etc",
                    "exec: gpioctl setled 1 1", "kill 500 SIGUSR1"}}),
              acts());

    // No pid file: no LED, no signal.
    fake.files.erase("/tmp/run/udhcpc.pid");
    gate_on();
    ns.curLink = -1;
    checkPriority(ns, 2);
    Lines a = fake.take({"exec", "kill 500", "syslog: netswitch checkPriority 4G"});
    EXPECT_EQ((Lines{"syslog: netswitch checkPriority 4G get_udhcpc_pid error \n"}), a);

    // A pid file that names another process: the LED goes on, nobody is signalled.
    fake.add_process(777, {"/tmp/apps/wlanmgr"});
    fake.files["/tmp/run/udhcpc.pid"] = "777\n";
    ns.curLink = -1;
    checkPriority(ns, 2);
    EXPECT_EQ((Lines{"exec: gpioctl setled 1 1"}), fake.take({"exec", "kill 777", "kill 500"}));

    // Static cellular DNS.
    fake.settings["modem_static_dns"] = "1";
    fake.settings["modem_pri_dns"] = "10.0.3.53";
    ns.curLink = -1;
    checkPriority(ns, 2);
    EXPECT_EQ("nameserver 10.0.3.53\n", fake.files["/etc/resolv.conf"]);
    EXPECT_EQ(0, std::count(fake.log.begin(), fake.log.end(), "relay: cp /tmp/usb0/resolv.conf /etc"));
}

TEST_F(NetSwitchTest, Cellular4gInterfaceThatIsNoPlainNameCountsAsUnset) {
    // Path steps and options would reach the resolver path and route's argv.
    for (const char *name : {".", "..", "-net", "usb/0", "usb0:1", "usb0 "}) {
        SCOPED_TRACE(name);
        fresh();
        cellular_4g();
        fake.settings["module_interface"] = name;
        fake.clear();
        EXPECT_EQ(1, checkPriority(ns, 2));
        EXPECT_EQ((Lines{"relay: cp /tmp/usb0/resolv.conf /etc"}), fake.effects({"relay: cp"}));
    }
}

TEST_F(NetSwitchTest, DefaultPrioritiesChooseWiredWithoutAskingTheOthers) {
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
    EXPECT_EQ("0", policy());
    EXPECT_TRUE(fake.effects({"relay: GET_WIFI_STAT"}).empty());
    for (const char *key : {"wifi_enable", "wire1_enable", "pppd_linkup", "lte_linkup"})
        EXPECT_FALSE(fake.was_read(key)) << key;
    EXPECT_TRUE(kernel.has_default("eth0"));

    // Next pass points the LAN sharing at eth0; the one after is quiet.
    netSwitchPass(ns);
    EXPECT_STREQ("eth0", ns.lan.default_route_for_lan);
    fake.clear();
    fake.settings["cur_net_policy"] = "x";
    netSwitchPass(ns);
    EXPECT_EQ((Lines{"sleep 5000"}), acts());
    EXPECT_EQ("x", policy());  // re-confirmation never rewrites it
}

TEST_F(NetSwitchTest, CablePulledSwitchesToWifiAndBack) {
    netSwitchPass(ns);
    netSwitchPass(ns);
    ASSERT_EQ(0, ns.curLink);
    fake.clear();

    net.set_carrier("eth0", false);
    netSwitchPass(ns);
    EXPECT_EQ(1, ns.curLink);
    EXPECT_EQ(cat({{"sleep 5000", "relay: route del -net 10.0.1.0 netmask 255.255.255.0 dev eth0",
                    "kill 301 SIGUSR2",
                    // Wi-Fi's own preamble: the subnet route is gone, the release repeats.
                    "kill 301 SIGUSR2", "relay: GET_WIFI_STAT"},
                   dels(),
                   {"exec: gpioctl setled 1 0", "kill 300 SIGUSR2", "sleep 100", "kill 300 SIGUSR1",
                    "sleep 100", "relay: cp /tmp/wlan0/resolv.conf /etc", "set cur_net_policy=1"}}),
              acts());
    EXPECT_EQ("1", policy());
    EXPECT_FALSE(kernel.has_default("eth0"));

    // Next pass restores the Wi-Fi default route from wlan0's own address.
    netSwitchPass(ns);
    // (Each candidate's preamble releases the wired lease while the cable is out.)
    EXPECT_EQ((Lines{"sleep 5000", "kill 301 SIGUSR2", "kill 301 SIGUSR2", "relay: GET_WIFI_STAT",
                     "relay: route add default gw 10.0.2.1 dev wlan0",
                     "relay: cp /tmp/wlan0/resolv.conf /tmp"}),
              acts());
    netSwitchPass(ns);
    EXPECT_STREQ("wlan0", ns.lan.default_route_for_lan);
    fake.clear();

    net.set_carrier("eth0", true);
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
    EXPECT_EQ(cat({{"sleep 5000",
                    "relay: route add -net 10.0.1.0 netmask 255.255.255.0 dev eth0"},
                   dels(),
                   {"exec: gpioctl setled 1 0", "kill 300 SIGUSR2",
                    "relay: route add default gw 10.0.1.1 dev eth0", "kill 301 SIGUSR2", "sleep 100",
                    "kill 301 SIGUSR1", "sleep 200", "relay: cp /tmp/eth0/resolv.conf /etc",
                    "set cur_net_policy=0"}}),
              acts());
    EXPECT_TRUE(kernel.has_default("eth0"));
    EXPECT_FALSE(kernel.has_default("wlan0"));
}

// The wired client's lease went with the cable (released); the cable is back.
class WiredLeaseTest : public NetSwitchTest {
protected:
    void SetUp() override {
        NetSwitchTest::SetUp();
        fake.settings.erase("wan_static_gw");
        net.find("eth0")->addr = "";
        kernel.routes.erase(kernel.routes.begin());  // eth0's subnet route
        kernel.add("wlan0", "0.0.0.0", "10.0.2.1", "0.0.0.0");
        sync();
        ns.curLink = kUplinkWifi;
        ns.wanDial = 0;
    }
};

TEST_F(WiredLeaseTest, FailbackRenewsOnceAfterTheDeletions) {
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
    // A renew in the preamble as well gave eth0 a route that the deletions
    // or this release then took away again.
    EXPECT_EQ(cat({{"sleep 5000"}, dels(),
                   {"exec: gpioctl setled 1 0", "kill 300 SIGUSR2", "kill 301 SIGUSR2", "sleep 100",
                    "kill 301 SIGUSR1", "sleep 200", "relay: cp /tmp/eth0/resolv.conf /etc",
                    "set cur_net_policy=0"}}),
              acts());
    EXPECT_FALSE(ns.wired_renew_due);
}

TEST_F(WiredLeaseTest, OneRenewPerPassWhereverItIsDue) {
    const Lines once = {"kill 301 SIGUSR2", "kill 301 SIGUSR1"};
    struct Case {
        const char *what;
        std::function<void()> set;
        int chosen;
        // The renew's place: after the last transcript line starting with this.
        const char *after;
    };
    const Case cases[] = {
        {"wired first, Wi-Fi active: the activation's renew", [] {}, 0, kDel.c_str()},
        {"cellular unusable ahead of wired: still the activation's renew",
         [&] { fake.settings["net_priority1"] = "2"; fake.settings["net_priority2"] = "0"; }, 0,
         kDel.c_str()},
        {"wired re-confirmed without its route: the restoration's renew",
         [&] { ns.curLink = kUplinkWired; }, 0,
         "relay: route del default wlan0"},
        {"wired disabled, Wi-Fi re-confirmed: once after it, not in both preambles",
         [&] { fake.settings["wan_enable"] = "0"; }, 1, "relay: GET_WIFI_STAT"},
        {"nothing usable: once, before the policy is cleared",
         [&] {
             fake.settings["wan_enable"] = "0";
             kernel.wifi_stat = 0;
             ns.curLink = kUplinkNone;
         },
         -1, "relay: GET_WIFI_STAT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.set();
        fake.clear();
        netSwitchPass(ns);
        EXPECT_EQ(c.chosen, ns.curLink);
        Lines a = acts();
        Lines kills;
        std::copy_if(a.begin(), a.end(), std::back_inserter(kills),
                     [](const std::string &l) { return l.rfind("kill 301 ", 0) == 0; });
        EXPECT_EQ(once, kills);
        auto renew = std::find(a.begin(), a.end(), "kill 301 SIGUSR2");
        auto last_before = std::find_if(a.rbegin(), a.rend(), [&](const std::string &l) {
            return l.rfind(c.after, 0) == 0;
        });
        ASSERT_NE(a.rend(), last_before);
        EXPECT_LT(last_before.base() - a.begin(), renew - a.begin() + 1);
        EXPECT_FALSE(ns.wired_renew_due);
    }
}

TEST_F(NetSwitchTest, AllDownOnTheFirstPass) {
    net.set_carrier("eth0", false);
    kernel.routes.erase(kernel.routes.begin());  // eth0's subnet route
    kernel.add("wlan0", "0.0.0.0", "10.0.2.1", "0.0.0.0");
    sync();
    kernel.wifi_stat = 0;
    netSwitchPass(ns);
    EXPECT_EQ(-1, ns.curLink);
    EXPECT_EQ(cat({{"sleep 5000", "kill 301 SIGUSR2", "kill 301 SIGUSR2", "relay: GET_WIFI_STAT",
                    "kill 301 SIGUSR2", "set cur_net_policy=-1"},
                   dels(), {"sleep 10000"}}),
              acts());
    EXPECT_EQ(15000, fake.now_ms);  // the pass pause and the extra 10 s
    EXPECT_FALSE(kernel.has_default("wlan0"));

    // One up route left: no deletion.
    gate_on();
    netSwitchPass(ns);
    EXPECT_EQ(0, std::count(fake.log.begin(), fake.log.end(), kDel));
    EXPECT_TRUE(fake.effects({"syslog: netswitch all disable"}).empty());
}

TEST_F(NetSwitchTest, AllFailedKeepsAnUnknownCodeAndThePolicy) {
    fake.settings["net_priority1"] = "9";
    netSwitchPass(ns);
    EXPECT_EQ(9, ns.curLink);
    EXPECT_EQ((Lines{"sleep 5000"}), acts());
    EXPECT_EQ("-1", policy());
    fake.settings["cur_net_policy"] = "1";
    netSwitchPass(ns);
    EXPECT_EQ("1", policy());

    // Back to real codes, none usable: curLink keeps 9, the policy stays.
    fake.settings["net_priority1"] = "0";
    fake.settings["wan_enable"] = "0";
    kernel.wifi_stat = 0;
    netSwitchPass(ns);
    EXPECT_EQ(9, ns.curLink);
    EXPECT_EQ("1", policy());
}

TEST_F(NetSwitchTest, PrioritiesAllWifi) {
    for (const char *k : {"net_priority1", "net_priority2", "net_priority3"}) fake.settings[k] = "1";
    kernel.wifi_stat = 0;
    netSwitchPass(ns);
    EXPECT_EQ(3u, fake.effects({"relay: GET_WIFI_STAT"}).size());
    EXPECT_FALSE(fake.was_read("wired_connect_type") && fake.was_read("wan_enable"));
    fake.clear();
    kernel.wifi_stat = 2;
    netSwitchPass(ns);
    EXPECT_EQ(1u, fake.effects({"relay: GET_WIFI_STAT"}).size());
    EXPECT_EQ(1, ns.curLink);
}

TEST_F(NetSwitchTest, LowPowerWaitsBeforeProbingAndInsideThePreamble) {
    fake.settings["low_power_mode"] = "1";
    fake.at(12000, [&] {
        EXPECT_TRUE(net.calls.empty());
        fake.settings["low_power_mode"] = "0";
    });
    netSwitchPass(ns);
    // Pass pause, then two low-power pauses: resumed within 5 s of the change.
    Lines a = acts();
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ((Lines{"sleep 5000", "sleep 5000", "sleep 5000"}), Lines(a.begin(), a.begin() + 3));
    EXPECT_EQ(0, ns.curLink);

    // Low power set while the preamble probes eth0: the candidate waits.
    bool once = true;
    net.on_call = [&](const std::string &call) {
        if (call == "SIOCGIFFLAGS eth0" && once) {
            once = false;
            fake.settings["low_power_mode"] = "1";
            fake.at(fake.now_ms + 7000, [&] { fake.settings["low_power_mode"] = "0"; });
        }
    };
    ns.curLink = -1;
    checkPriority(ns, 0);
    a = acts();
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ((Lines{"sleep 5000", "sleep 5000", kDel}), Lines(a.begin(), a.begin() + 3));
}

TEST_F(NetSwitchTest, WanDialChangeWhileCellularIsActive) {
    cellular_3g();
    fake.settings["net_priority1"] = "2";
    netSwitchPass(ns);
    ASSERT_EQ(2, ns.curLink);
    ASSERT_TRUE(kernel.has_default("ppp0"));
    cellular_4g();
    fake.clear();
    gate_on();
    netSwitchPass(ns);
    EXPECT_EQ(2, ns.curLink);
    // No activation: the 4G candidate re-confirms code 2, now missing usb0's
    // default route, so its client is renewed.
    EXPECT_EQ(0, std::count(fake.log.begin(), fake.log.end(), kDel));
    EXPECT_TRUE(fake.effects({"set"}).empty());
    EXPECT_EQ((Lines{"kill 500 SIGUSR2", "kill 500 SIGUSR1"}), fake.take({"kill 500"}));
}

TEST_F(NetSwitchTest, ResolverFilesAreCopiedOnlyWhenRootAloneCouldHaveWrittenThem) {
    // Every place that asks the relay (root) to copy a per-uplink resolver
    // file; a planted link would make root publish any file it can read.
    struct Site {
        const char *name;
        const char *src;
        const char *cp;
        std::function<void()> run;
    };
    const Site sites[] = {
        {"wired activation", "/tmp/eth0/resolv.conf", "relay: cp /tmp/eth0/resolv.conf /etc",
         [&] { checkPriority(ns, 0); }},
        {"wired re-confirm without /etc/resolv.conf", "/tmp/eth0/resolv.conf",
         "relay: cp /tmp/eth0/resolv.conf /etc",
         [&] {
             ns.curLink = 0;
             kernel.add("eth0", "0.0.0.0", "10.0.1.1", "0.0.0.0");
             sync();
             checkPriority(ns, 0);
         }},
        {"Wi-Fi activation", "/tmp/wlan0/resolv.conf", "relay: cp /tmp/wlan0/resolv.conf /etc",
         [&] { checkPriority(ns, 1); }},
        {"3G activation", "/tmp/ppp/resolv.conf", "relay: cp /tmp/ppp/resolv.conf /etc",
         [&] {
             cellular_3g();
             checkPriority(ns, 2);
         }},
        {"4G activation", "/tmp/usb0/resolv.conf", "relay: cp /tmp/usb0/resolv.conf /etc",
         [&] {
             cellular_4g();
             checkPriority(ns, 2);
         }},
        {"wired restore", "/tmp/eth0/resolv.conf", "relay: cp /tmp/eth0/resolv.conf /tmp",
         [&] { ResetEthGetway(); }},
        {"Wi-Fi restore", "/tmp/wlan0/resolv.conf", "relay: cp /tmp/wlan0/resolv.conf /tmp",
         [&] { ResetWifiGetWay(); }},
    };
    const struct {
        const char *name;
        std::function<void(OsFake &, const std::string &)> plant;
        const char *why;  // null: copied
    } plantings[] = {
        {"root's file", [](OsFake &, const std::string &) {}, nullptr},
        {"another user's link",
         [](OsFake &f, const std::string &p) {
             f.symlinks.insert(p);
             f.owners[p] = 65534;
         },
         "not a regular file"},
        {"another user's file", [](OsFake &f, const std::string &p) { f.owners[p] = 65534; },
         "not owned by root"},
        {"in another user's directory",
         [](OsFake &f, const std::string &p) { f.owners[p.substr(0, p.rfind('/'))] = 65534; },
         "its directory is not root's alone"},
    };
    for (const Site &site : sites) {
        for (const auto &pl : plantings) {
            SCOPED_TRACE(std::string(site.name) + ", " + pl.name);
            fresh();
            pl.plant(fake, site.src);
            fake.clear();
            site.run();
            Lines cps = fake.effects({"relay: cp"});
            Lines refusals = fake.effects({"syslog: netswitch /tmp/"});
            if (!pl.why) {
                EXPECT_EQ((Lines{site.cp}), cps);
                EXPECT_TRUE(refusals.empty());
            } else {
                EXPECT_TRUE(cps.empty());
                // Said whatever the gate.
                EXPECT_EQ((Lines{std::string("syslog: netswitch ") + site.src + " not copied: " +
                                 pl.why + "\n"}),
                          refusals);
            }
        }
    }
}

// --- Pauses ended by the kernel's events ------------------------------------

constexpr unsigned kRunning = IFF_UP | IFF_RUNNING | kIfLowerUp;
constexpr unsigned kUpOnly = IFF_UP;

class WakeTest : public NetSwitchTest {
protected:
    void SetUp() override {
        NetSwitchTest::SetUp();
        // The link dump at open: every uplink up with carrier.
        events.dump = {nl::join({nl::link("eth0", 2, kRunning, false, true),
                                 nl::link("wlan0", 3, kRunning, false, true),
                                 nl::link("usb0", 5, kRunning, false, true)})};
    }
    // eth0's carrier goes (or comes back) at t, as the kernel reports it.
    void carrier_at(long long t, bool on) {
        events.at(t, nl::link("eth0", 2, on ? kRunning : kUpOnly),
                  [this, on] { net.set_carrier("eth0", on); });
    }
    void wired_active() {
        netSwitchPass(ns);
        netSwitchPass(ns);
        ASSERT_EQ(0, ns.curLink);
        fake.clear();
    }
    // Virtual time at which each pass began its work (its first probe of eth0).
    std::vector<long long> pass_starts;
    void note_pass_starts() {
        net.on_call = [this](const std::string &call) {
            if (call == "SIOCGIFFLAGS eth0" && (pass_starts.empty() || pass_starts.back() != fake.now_ms))
                pass_starts.push_back(fake.now_ms);
        };
    }
};

TEST_F(WakeTest, CarrierLossStartsThePassAtOnceAndCarrierBackFailsBack) {
    wired_active();
    const long long t0 = fake.now_ms;
    carrier_at(t0 + 1234, false);
    netSwitchPass(ns);
    EXPECT_EQ(1, ns.curLink);
    Lines a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 1234", a[0]);  // not the 5 s pause
    EXPECT_EQ("1", policy());

    // The activation's own deletions come back as events: no pass for them
    // (one in the middle of udhcpc's delete-then-add would find no route and
    // reset the client); the renewed lease's route does start one at once.
    events.at(fake.now_ms, nl::route(false, 0, 2));
    netSwitchPass(ns);
    a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 5000", a[0]);
    events.at(fake.now_ms + 40, nl::route(true, 0, 3));
    netSwitchPass(ns);
    a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 40", a[0]);

    const long long t1 = fake.now_ms;
    carrier_at(t1 + 300, true);
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
    a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 300", a[0]);
    EXPECT_EQ("0", policy());
}

TEST_F(WakeTest, WhichEventsEndAPause) {
    const struct {
        const char *what;
        std::vector<uint8_t> datagram;
        bool ends;
    } cases[] = {
        {"eth0 loses its carrier", nl::link("eth0", 2, IFF_UP), true},
        {"eth0 set down", nl::link("eth0", 2, 0), true},
        {"wlan0 loses its carrier", nl::link("wlan0", 3, IFF_UP), true},
        {"ppp0 appears", nl::link("ppp0", 9, kRunning | IFF_POINTOPOINT), true},
        {"the 4G module's interface goes", nl::link("usb0", 5, kRunning, true), true},
        {"a default route goes", nl::route(false, 0, 2), false},
        {"a default route comes", nl::route(true, 0, 3), true},
        {"several in one datagram, one that counts",
         nl::join({nl::link("lan0", 7, IFF_UP), nl::link("eth0", 2, IFF_UP)}), true},
        {"events were lost (malformed datagram)",
         {0x40, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
        // Changes that do not touch an uplink's carrier.
        {"wlan0 again with the same flags (a wireless event)", nl::link("wlan0", 3, kRunning),
         false},
        {"another interface loses its carrier", nl::link("dev-eth0", 6, IFF_UP), false},
        {"a subnet route comes", nl::route(true, 24, 2), false},
        {"a default route of another table", nl::route(true, 0, 2, 100), false},
        {"a dump reply that differs", nl::link("eth0", 2, IFF_UP, false, true), false},
        {"the 3G interface we have not seen goes", nl::link("ppp0", 9, 0, true, true), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ns = NetSwitch();
        const long long t0 = fake.now_ms;
        events.at(t0 + 1000, c.datagram);
        int rc = link_wake_pause(ns.wake, "usb0", 5000);
        EXPECT_EQ(c.ends ? 1 : 0, rc);
        EXPECT_EQ(t0 + (c.ends ? 1000 : 5000), fake.now_ms);
    }
}

TEST_F(WakeTest, AFlappingUplinkCostsABurstThenOnePassPerSecond) {
    // ppp0 flaps every 10 ms for 20 s; nothing else changes, so a pass costs
    // no (virtual) time and only the wake-up's own bound holds the loop back.
    wired_active();
    const long long t0 = fake.now_ms;
    for (int i = 0; i < 2000; i++)
        events.at(t0 + 10 + 10 * i, nl::link("ppp0", 9, i % 2 ? kRunning : kUpOnly));
    note_pass_starts();
    while (fake.now_ms < t0 + 20000) netSwitchPass(ns);
    ASSERT_GE(pass_starts.size(), static_cast<size_t>(kWakeBurst));
    // The first passes follow the events at once ...
    for (int i = 0; i < kWakeBurst; i++) EXPECT_LE(pass_starts[i], t0 + 10 + 10 * i) << i;
    // ... then one a second at most: in any span, the burst and one per second.
    for (size_t i = 0; i < pass_starts.size(); i++)
        for (size_t j = i + 1; j < pass_starts.size(); j++)
            EXPECT_LE(static_cast<long long>(j - i + 1),
                      kWakeBurst + (pass_starts[j] - pass_starts[i]) / kWakeRefillMs)
                << i << ".." << j;
    EXPECT_LE(pass_starts.size(), static_cast<size_t>(kWakeBurst + 20 + 1));
    EXPECT_GE(pass_starts.size(), 18u);  // yet every second the loop looks again
}

TEST_F(WakeTest, EventsDuringAPassMakeOneMorePass) {
    // A wired activation (its 100 ms and 200 ms pauses) while ppp0 flaps
    // five times: one extra pass for all of them, then the 5 s pause again.
    for (int i = 0; i < 5; i++)
        events.at(5010 + 50 * i, nl::link("ppp0", 9, i % 2 ? kRunning : kUpOnly));
    netSwitchPass(ns);
    ASSERT_EQ(0, ns.curLink);
    fake.clear();
    const long long end1 = fake.now_ms;
    netSwitchPass(ns);
    Lines a = acts();
    EXPECT_TRUE(a.empty() || a[0].rfind("sleep", 0) != 0) << a[0];
    EXPECT_EQ(1u, ns.wake.event_passes);
    EXPECT_EQ(end1, fake.now_ms);  // the re-confirmation pass takes no time here
    netSwitchPass(ns);
    a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 5000", a[0]);
    EXPECT_EQ(1u, ns.wake.event_passes);
}

TEST_F(WakeTest, AllFailedPauseEndsOnCarrierAndTheNextPassStartsAtOnce) {
    net.set_carrier("eth0", false);
    events.dump = {nl::link("eth0", 2, kUpOnly, false, true)};
    kernel.wifi_stat = 0;
    carrier_at(5000 + 3000, true);
    netSwitchPass(ns);
    EXPECT_EQ(-1, ns.curLink);
    Lines a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 3000", a.back());  // the 10 s pause, cut short
    netSwitchPass(ns);
    EXPECT_EQ(0, ns.curLink);
    a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_NE("sleep 5000", a[0]);
    EXPECT_EQ(8000 + 100 + 200, fake.now_ms);  // only the activation's own pauses
}

TEST_F(WakeTest, SettingOffMeansPlainPauses) {
    wired_active();
    EXPECT_TRUE(events.is_open);
    fake.settings["link_event_wake"] = "0";
    carrier_at(fake.now_ms + 1234, false);
    netSwitchPass(ns);
    Lines a = acts();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("sleep 5000", a[0]);
    EXPECT_EQ(1, ns.curLink);  // the pass itself is the same
    EXPECT_FALSE(events.is_open);
    EXPECT_EQ(1, events.closes);

    // Back on: the socket is opened again on the next pause.
    fake.settings["link_event_wake"] = "1";
    netSwitchPass(ns);
    EXPECT_TRUE(events.is_open);
    EXPECT_EQ(2, events.opens);
}

TEST_F(WakeTest, SocketFailuresFallBackToPlainPauses) {
    // Cannot open: a plain pause, tried again at the next one.
    events.fail_open = true;
    EXPECT_EQ(0, link_wake_pause(ns.wake, "usb0", 5000));
    EXPECT_EQ(5000, fake.now_ms);
    events.fail_open = false;
    carrier_at(6000, false);
    EXPECT_EQ(1, link_wake_pause(ns.wake, "usb0", 5000));
    EXPECT_EQ(6000, fake.now_ms);
    EXPECT_EQ(2, events.opens);

    // Events lost in the kernel: the uplinks are looked at at once.
    events.fail_receive_errno = ENOBUFS;
    EXPECT_EQ(1, link_wake_pause(ns.wake, "usb0", 5000));
    EXPECT_EQ(6000, fake.now_ms);

    // A socket that fails otherwise: closed, the rest of the pause slept,
    // opened again next time.
    events.fail_receive_errno = EIO;
    EXPECT_EQ(0, link_wake_pause(ns.wake, "usb0", 5000));
    EXPECT_EQ(11000, fake.now_ms);
    EXPECT_EQ(1, events.closes);
    EXPECT_EQ(0, link_wake_pause(ns.wake, "usb0", 5000));
    EXPECT_EQ(3, events.opens);
}

}  // namespace
