// Route checks against the table, and the LAN sharing rules.
#include <gtest/gtest.h>

#include "net_fixture.h"
#include "route_check.h"

namespace {

// The tests put table text into fake.files, call a check and compare the recorded effects in
// order. Reading them with take() or acts() also empties the record. ns.lan lives as long as the
// test, so one call can depend on the call before.
class RouteCheck : public NetTest {};

// An entry counts only with its up flag set: the wlan0 line has flags 0, so three lines give 2. A
// default route on eth0 does not satisfy checkEthNetRoute, which wants a subnet route.
TEST_F(RouteCheck, CountsAndUnreadableTables) {
    routes({default_route("eth0"), subnet_route("eth0", "10.0.1.0"),
            route_line("wlan0", "10.0.2.0", "0.0.0.0", 0, 0, "255.255.255.0")});
    EXPECT_EQ(2, checkRouteEmpty());
    EXPECT_EQ(1, checkEthNetRoute());
    routes({default_route("eth0")});
    EXPECT_EQ(0, checkEthNetRoute());

    gate_on();
    fake.files["/proc/net/route"] = "";  // no header
    EXPECT_EQ(0, checkRouteEmpty());
    EXPECT_EQ(0, checkDelRoute());
    EXPECT_EQ(0, checkRouteTableDefault(ns.wanDial, 0, ns.lan));
    EXPECT_EQ((Lines{"syslog: netswitch ERROR_EXIT checkDelRoute\n",
                     "syslog: netswitch checkRouteTableDefault Error exit\n"}),
              fake.take({"syslog"}));
    // A missing file gives the same 0 as one without a header, but no log lines, so the return
    // value cannot tell the two apart.
    fake.files.erase("/proc/net/route");
    EXPECT_EQ(0, checkRouteEmpty());
    EXPECT_EQ(0, checkEthNetRoute());
    EXPECT_EQ(0, checkDelRoute());
    EXPECT_EQ(0, checkRouteTableDefault(ns.wanDial, 0, ns.lan));
    EXPECT_TRUE(fake.take().empty());
}

// Two eth0 subnet routes are listed and one call deletes just the first. The 1 returned means the
// table could be read, not that a route went: the second call returns it with nothing to delete.
TEST_F(RouteCheck, DelRouteRemovesOneSubnetRoutePerCall) {
    routes({default_route("eth0"), subnet_route("eth0", "192.168.1.0"),
            route_line("eth0", "10.0.0.0", "0.0.0.0", kUp, 0, "255.0.0.0")});
    EXPECT_EQ(1, checkDelRoute());
    EXPECT_EQ((Lines{"relay: route del -net 192.168.1.0 netmask 255.255.255.0 dev eth0"}), acts());
    routes({default_route("eth0")});
    EXPECT_EQ(1, checkDelRoute());
    EXPECT_TRUE(acts().empty());
}

TEST_F(RouteCheck, DefaultRouteActionTable) {
    // Needed by the row "4G without own default": udhcpc releases its lease on SIGUSR2 and asks
    // for a new one on SIGUSR1, which brings the route back without a static gateway.
    fake.add_process(500, {"udhcpc", "-i", "usb0", "-p", "/tmp/run/udhcpc.pid"});
    fake.files["/tmp/run/udhcpc.pid"] = "500\n";
    fake.settings["wan_static_gw"] = "192.168.1.1";
    fake.settings["wifi_connect_type"] = "0";
    fake.settings["wifi_static_gw"] = "192.168.0.1";
    struct Case {
        const char *name;
        int active;
        int wan_dial;
        std::vector<std::string> table;
        Lines expect;
    };
    // Active is 0 for wired, 1 for Wi-Fi, 2 for cellular; a wan_dial of 2 makes usb0 the cellular
    // interface, 0 makes it ppp0. Foreign defaults are deleted before the own one is added: wired
    // active with defaults on wlan0 and ppp0 gives both deletions, then the add for eth0. A
    // default of metric 10 does not count as present, so the row holding only that one still gets
    // a restore.
    const Case cases[] = {
        {"wired with eth0 and wlan0 defaults", 0, 0, {default_route("eth0"), default_route("wlan0")},
         {"relay: route del default wlan0"}},
        {"wired, own default of metric 10 only: restore", 0, 0, {default_route("eth0", "10.0.0.1", 10)},
         {"relay: route add default gw 192.168.1.1 dev eth0"}},
        {"wired with a cellular default", 0, 0, {default_route("ppp0"), default_route("eth0")},
         {"exec: gpioctl setled 1 0", "relay: route del default ppp0"}},
        {"wired, all three, own missing", 0, 0, {default_route("wlan0"), default_route("ppp0")},
         {"relay: route del default wlan0", "exec: gpioctl setled 1 0", "relay: route del default ppp0",
          "relay: route add default gw 192.168.1.1 dev eth0"}},
        {"Wi-Fi with eth0 and 4G defaults", 1, 2,
         {default_route("eth0"), default_route("usb0"), default_route("wlan0")},
         {"relay: route del default eth0", "exec: gpioctl setled 1 0", "relay: route del default usb0"}},
        {"Wi-Fi without own default", 1, 0, {}, {"relay: route add default gw 192.168.0.1 dev wlan0"}},
        {"3G with wlan0 and eth0, usb0 left alone", 2, 0,
         {default_route("ppp0"), default_route("eth0"), default_route("wlan0"), default_route("usb0")},
         {"relay: route del default wlan0", "relay: route del default eth0"}},
        {"4G without own default: renew its client", 2, 2, {default_route("ppp0")},
         {"kill 500 SIGUSR2", "sleep 100", "kill 500 SIGUSR1"}},
        {"another code: nothing", 9, 0, {default_route("wlan0")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Just the header, without which the check would return 0 before acting on any route.
        std::string t = route_table({});
        for (const auto &l : c.table) t += l;
        fake.files["/proc/net/route"] = t;
        ns.wanDial = c.wan_dial;
        EXPECT_EQ(1, checkRouteTableDefault(ns.wanDial, c.active, ns.lan));
        Lines got;
        for (const auto &l : acts()) {
            // The rows share ns.lan, so whether the sharing rules move depends on the row before;
            // their commands are left out here and have a test of their own.
            if (l.find("iptables") == std::string::npos && l.find("ip_forward") == std::string::npos)
                got.push_back(l);
        }
        EXPECT_EQ(c.expect, got);
    }
}

TEST_F(RouteCheck, Ipv6WiredDefaultGoesOnlyBeforeCellularWhileCellularIsActive) {
    fake.files["/proc/net/ipv6_route"] = ipv6_line("lo", false) + ipv6_line("eth0", false) +
                                         ipv6_line("eth0", true) + ipv6_line("wlan0", false) +
                                         ipv6_line("ppp0", true);
    for (int active : {0, 1}) {
        EXPECT_EQ(0, checkIpv6RouteDefault(ns.wanDial, active));
        EXPECT_TRUE(fake.take().empty());
    }
    // Unconditional message, then the command.
    EXPECT_EQ(0, checkIpv6RouteDefault(ns.wanDial, 2));
    EXPECT_EQ((Lines{"syslog: ip -6 route del default dev eth0", "sh: ip -6 route del default dev eth0"}),
              fake.take());
    // 4G: the cellular line is usb0's, and there is none.
    ns.wanDial = 2;
    EXPECT_EQ(0, checkIpv6RouteDefault(ns.wanDial, 2));
    EXPECT_TRUE(fake.take().empty());
    fake.files.erase("/proc/net/ipv6_route");
    EXPECT_EQ(-1, checkIpv6RouteDefault(ns.wanDial, 2));

    // Within the route check: the IPv6 repair comes before LAN sharing moves.
    ns.wanDial = 0;
    fake.files["/proc/net/ipv6_route"] = ipv6_line("eth0", true) + ipv6_line("ppp0", true);
    routes({default_route("ppp0")});
    checkRouteTableDefault(ns.wanDial, 2, ns.lan);
    // Further sharing commands may follow, so just the first two are compared; the size check
    // keeps begin() + 2 inside the vector.
    Lines sh = fake.take({"sh:"});
    ASSERT_GE(sh.size(), 2u);
    EXPECT_EQ((Lines{"sh: ip -6 route del default dev eth0",
                     "sh: iptables -t nat -D POSTROUTING -o usb0 --jump MASQUERADE"}),
              Lines(sh.begin(), sh.begin() + 2));
}

TEST_F(RouteCheck, LanSharingFollowsTheDefaultRoute) {
    gate_on();
    routes({default_route("eth0")});
    checkRouteTableDefault(ns.wanDial, 0, ns.lan);
    // First time: the 4G module's masquerading goes even without a module.
    EXPECT_EQ((Lines{"sh: iptables -t nat -D POSTROUTING -o usb0 --jump MASQUERADE",
                     "sh: echo 1 >>/proc/sys/net/ipv4/ip_forward",
                     "sh: iptables -t nat -A POSTROUTING -o eth0 --jump MASQUERADE",
                     "sh: iptables -A FORWARD -i eth0 -j ACCEPT",
                     "sh: iptables -A FORWARD -o eth0 -j ACCEPT",
                     "syslog: netswitch default_route_for_lan :eth0\n"}),
              fake.take({"sh:", "syslog: netswitch default"}));
    // The next call compares its candidate with this stored name: an equal one causes no commands,
    // a different one first removes the rules of the old name.
    EXPECT_STREQ("eth0", ns.lan.default_route_for_lan);

    // Same candidate: nothing.
    checkRouteTableDefault(ns.wanDial, 0, ns.lan);
    EXPECT_TRUE(fake.take({"sh:"}).empty());

    // eth0 then wlan0: wlan0 wins whatever is active; the module name follows the setting.
    fake.settings["module_interface"] = "wwan0";
    routes({default_route("eth0"), default_route("wlan0")});
    checkRouteTableDefault(ns.wanDial, 0, ns.lan);
    EXPECT_EQ((Lines{"sh: iptables -t nat -D POSTROUTING -o wwan0 --jump MASQUERADE",
                     "sh: iptables -t nat -D POSTROUTING -o eth0 --jump MASQUERADE",
                     "sh: iptables -D FORWARD -i eth0 -j ACCEPT",
                     "sh: iptables -D FORWARD -o eth0 -j ACCEPT",
                     "sh: echo 1 >>/proc/sys/net/ipv4/ip_forward",
                     "sh: iptables -t nat -A POSTROUTING -o wlan0 --jump MASQUERADE",
                     "sh: iptables -A FORWARD -i wlan0 -j ACCEPT",
                     "sh: iptables -A FORWARD -o wlan0 -j ACCEPT"}),
              fake.take({"sh:"}));

    // No default route at all: the rules stay as they are.
    routes({});
    // Code 9 triggers no repair of its own, so the empty table exercises the sharing alone.
    checkRouteTableDefault(ns.wanDial, 9, ns.lan);
    EXPECT_TRUE(fake.take({"sh:"}).empty());
    EXPECT_STREQ("wlan0", ns.lan.default_route_for_lan);
}

}  // namespace
