// Route table text and the decisions taken from it.
#include <gtest/gtest.h>

#include <string.h>

#include "net_fixture.h"
#include "route_table.h"

namespace {

TEST(RouteTableParse, KernelTable) {
    std::vector<RouteEntry> r;
    std::string t = route_table({default_route("eth0", "10.0.1.1"), subnet_route("eth0", "10.0.1.0"),
                                 route_line("wlan0", "0.0.0.0", "10.0.2.1", kUpGw, 10, "0.0.0.0")});
    // An ASSERT, because the lines below index r[0] to r[2].
    ASSERT_EQ(3, route_table_parse(t, &r));
    EXPECT_STREQ("eth0", r[0].ifname);
    EXPECT_EQ(0u, r[0].dest);
    EXPECT_EQ(kUpGw, r[0].flags);
    Ipv4 gw = ipv4_from_route_field(r[0].gateway);
    EXPECT_EQ(10, gw.o[0]);
    EXPECT_EQ(1, gw.o[3]);
    Ipv4 mask = ipv4_from_route_field(r[1].mask);
    EXPECT_EQ(255, mask.o[2]);
    EXPECT_EQ(0, mask.o[3]);
    EXPECT_EQ(10, r[2].metric);
}

// The parser returns -1 for text without a header and 0 for a header without a usable record, so a
// caller can tell an unreadable table from an empty one.
TEST(RouteTableParse, HeaderAndMalformedInput) {
    struct Case {
        const char *name;
        std::string text;
        int count;
    };
    const std::string hdr = "Iface\tDestination\tGateway\n";
    // A record is eleven fields separated by any white space, so a line end inside one does no
    // harm. The first record that does not scan ends the reading: after "zz" in a hex field the
    // well-formed wlan0 line is not reached, and the count is 0.
    const Case cases[] = {
        {"empty text has no header", "", -1},
        {"header only", hdr, 0},
        {"header without line end", "Iface Destination", 0},
        {"record across line ends still scans",
         hdr + "eth0 00000000\n0101000A 0003 0 0 0 00000000 0 0 0\n", 1},
        {"short record ends reading", hdr + "eth0 00000000 0101000A 0003 0 0\n", 0},
        {"bad field ends reading before later records",
         hdr + "eth0 zz 0 1 0 0 0 0 0 0 0\nwlan0 0 0 1 0 0 0 0 0 0 0\n", 0},
        {"0x prefix and signs as scanf takes them", hdr + "eth0 0x0 -1 +3 -0 0 0 0x0 0 0 0\n", 1},
        {"blank lines between records", hdr + "\n\neth0 0 0 1 0 0 0 0 0 0 0\n\n", 1},
        {"huge numbers saturate, no overflow",
         hdr + "eth0 FFFFFFFFFFFFFFFFFF 0 1 0 0 99999999999999999999 0 0 0 0\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RouteEntry> r;
        EXPECT_EQ(c.count, route_table_parse(c.text, &r));
    }
}

TEST(RouteTableParse, NameLongerThan63IsCut) {
    // %63s stops after 63 characters; the rest of the word becomes the next
    // field, which is not hex, so the record does not scan.
    std::string name(70, 'z');
    std::vector<RouteEntry> r;
    EXPECT_EQ(0, route_table_parse("h\n" + name + " 0 0 1 0 0 0 0 0 0 0\n", &r));
    std::string name63(63, 'b');
    ASSERT_EQ(1, route_table_parse("h\n" + name63 + " 0 0 1 0 0 0 0 0 0 0\n", &r));
    // With the terminator this needs 64 bytes in ifname, the longest name that %63s can deliver.
    EXPECT_EQ(63u, strlen(r[0].ifname));
}

TEST(RouteDecisions, CountUpAndFirstEth0Subnet) {
    std::vector<RouteEntry> r;
    route_table_parse(route_table({route_line("eth0", "172.16.0.0", "0.0.0.0", 0x0, 0, "255.255.0.0"),
                                   default_route("eth0"), subnet_route("eth0", "192.168.1.0"),
                                   route_line("eth0", "10.0.0.0", "0.0.0.0", kUp, 0, "255.0.0.0")}),
                      &r);
    EXPECT_EQ(3, route_count_up(r));
    // The down route and the default route are not subnet routes; the first listed wins.
    const RouteEntry *s = route_first_eth0_subnet(r);
    ASSERT_NE(nullptr, s);
    char cmd[128];
    route_del_net_command(*s, cmd, sizeof cmd);
    EXPECT_STREQ("route del -net 192.168.1.0 netmask 255.255.255.0 dev eth0", cmd);

    route_table_parse(route_table({subnet_route("eth1", "10.0.0.0"), default_route("eth0")}), &r);
    EXPECT_EQ(nullptr, route_first_eth0_subnet(r));
}

// The flags and the candidate are judged differently. A flag needs an exact interface name, with
// cell_if saying which one is cellular; the candidate is the last usable default route of any
// interface. So usb0 can be the candidate while ppp0 alone sets the cellular flag.
TEST(RouteDecisions, DefaultRoutesAndSharingCandidate) {
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        const char *cell_if;
        bool eth0, wlan0, cell;
        const char *candidate;
    };
    const Case cases[] = {
        {"none", {subnet_route("eth0", "10.0.1.0")}, "ppp0", false, false, false, ""},
        {"metric 10 is not a default route", {default_route("eth0", "10.0.1.1", 10)}, "ppp0", false,
         false, false, ""},
        {"a down default route is not counted",
         {route_line("eth0", "0.0.0.0", "10.0.1.1", 0x2, 0, "0.0.0.0")}, "ppp0", false, false,
         false, ""},
        {"eth0 then wlan0: the last wins the candidate",
         {default_route("eth0"), default_route("wlan0")}, "ppp0", true, true, false, "wlan0"},
        {"usb0 while ppp0 is cellular: not counted, but the candidate",
         {default_route("ppp0"), default_route("usb0")}, "ppp0", false, false, true, "usb0"},
        {"4G: usb0 counts as cellular", {default_route("usb0")}, "usb0", false, false, true, "usb0"},
        {"names compare exactly", {default_route("eth0.5"), default_route("wlan01")}, "ppp0", false,
         false, false, "wlan01"},
        {"a name unfit for a command line is no candidate",
         {default_route("eth0"), default_route("x$(reboot)")}, "ppp0", true, false, false, "eth0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string t = route_table({});
        for (const auto &l : c.lines) t += l;
        std::vector<RouteEntry> r;
        route_table_parse(t, &r);
        DefaultRoutes d;
        route_find_defaults(r, c.cell_if, &d);
        EXPECT_EQ(c.eth0, d.eth0);
        EXPECT_EQ(c.wlan0, d.wlan0);
        EXPECT_EQ(c.cell, d.cellular);
        EXPECT_STREQ(c.candidate, d.lan_candidate);
    }
}

// Unlike route_table_parse, this search gets by with the first three fields, and a shorter line is
// passed over instead of ending it. It also accepts a default of metric 10, which
// route_find_defaults does not count.
TEST(RouteDefaultGateway, FirstDefaultOfAnyInterface) {
    struct Case {
        const char *name;
        std::string text;
        bool found;
        const char *gw;
    };
    const Case cases[] = {
        {"no default route", route_table({subnet_route("eth0", "10.0.1.0")}), false, ""},
        {"empty", "", false, ""},
        {"first default wins, any interface",
         route_table({subnet_route("eth0", "10.0.1.0"), default_route("wlan0", "10.0.2.1"),
                      default_route("eth0", "10.0.1.1")}),
         true, "10.0.2.1"},
        {"metric does not matter here", route_table({default_route("eth0", "192.168.1.1", 10)}),
         true, "192.168.1.1"},
        {"a line with two fields is skipped",
         "h\neth0\t00000000\nwlan0\t00000000\t0102000A\n", true, "10.0.2.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so that a failed search is seen to write an empty string instead of
        // leaving the old contents.
        char gw[kIpv4TextLen] = "junk";
        EXPECT_EQ(c.found, route_default_gateway(c.text, gw));
        EXPECT_STREQ(c.gw, gw);
    }
}

// Lines are numbered from 1, and 0 means no such default. The removal needs active 2, both
// defaults present and the wired one first: 3 and 5 give true, 2 and 1 false. Comparing the
// numbers alone would not do: without a wired default, 0 is below 2 and would ask to remove a
// route that is not there.
TEST(Ipv6Defaults, LineOrderDecidesTheWiredRemoval) {
    std::string eth0_3_ppp0_5 = ipv6_line("lo", false) + ipv6_line("eth0", false) +
                                ipv6_line("eth0", true) + ipv6_line("wlan0", false) +
                                ipv6_line("ppp0", true);
    struct Case {
        const char *name;
        std::string text;
        const char *cell_if;
        int eth0_line, cell_line;
        bool drop_when_cellular;
    };
    // In the long line row 300 characters arrive as 255 and 45 and use up numbers 1 and 2, so eth0
    // gets 3 and ppp0 gets 4. The numbers shift, but the order that decides stays the same.
    const Case cases[] = {
        {"eth0 on line 3, ppp0 on line 5", eth0_3_ppp0_5, "ppp0", 3, 5, true},
        {"cellular first", ipv6_line("ppp0", true) + ipv6_line("eth0", true), "ppp0", 2, 1, false},
        {"no cellular default", ipv6_line("eth0", true), "ppp0", 1, 0, false},
        // The removal needs a wired default to remove.
        {"cellular default, no wired one", ipv6_line("eth0", false) + ipv6_line("ppp0", true), "ppp0",
         0, 2, false},
        {"4G interface", ipv6_line("eth0", true) + ipv6_line("usb0", true), "usb0", 1, 2, true},
        {"only the first of each counts",
         ipv6_line("eth0", true) + ipv6_line("ppp0", true) + ipv6_line("eth0", true), "ppp0", 1, 2,
         true},
        {"empty", "", "ppp0", 0, 0, false},
        // A line over 255 characters arrives in pieces, each counted.
        {"long line counts twice",
         std::string(300, 'x') + "\n" + ipv6_line("eth0", true) + ipv6_line("ppp0", true), "ppp0",
         3, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ipv6Defaults d;
        ipv6_find_defaults(c.text, c.cell_if, &d);
        EXPECT_EQ(c.eth0_line, d.eth0_line);
        EXPECT_EQ(c.cell_line, d.cell_line);
        EXPECT_EQ(c.drop_when_cellular, ipv6_drop_eth0_default(2, d));
        EXPECT_FALSE(ipv6_drop_eth0_default(0, d));
        EXPECT_FALSE(ipv6_drop_eth0_default(1, d));
    }
}

TEST(Ipv4Addr, ParseFormatNetwork) {
    Ipv4 a, m;
    ASSERT_TRUE(ipv4_parse("10.1.2.77", &a));
    ASSERT_TRUE(ipv4_parse("255.255.0.0", &m));
    char t[kIpv4TextLen];
    ipv4_format(ipv4_network(a, m), t);
    EXPECT_STREQ("10.1.0.0", t);
    // route reads "010" as octal 8: a value with leading zeros is no address here.
    for (const char *bad : {"", "1.2.3", "1.2.3.4 ", "256.1.1.1", "1.2.3.4\n", "a.b.c.d",
                            "010.001.0.255"})
        EXPECT_FALSE(ipv4_parse(bad, &a)) << bad;
}

}  // namespace
