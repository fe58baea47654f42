// Resolver writers and the restoration of routes.
#include <gtest/gtest.h>

#include "dhcp_client.h"
#include "gateway_restore.h"
#include "resolv_conf.h"
#include "net_fixture.h"

namespace {

// Runs the resolver writers and route functions against a faked system. The tests plant settings,
// files, processes or interface addresses in the fixture, call one function at a time, and compare
// the recorded writes, signals, sleeps and relayed commands with the expected list. Reading the
// record also empties it, so each check sees just what happened since the last one. Nothing
// reaches a real network: routes and copies show up as relayed command text.
class DnsGateway : public NetTest {};

// The primary decides whether the file is written at all; a secondary can only add a second line.
// An unusable value is treated like a missing one, so a bad primary leaves the old file even when
// the secondary is good.
TEST_F(DnsGateway, ResolverWriters) {
    struct Case {
        const char *name;
        // The writers take no arguments and read their own settings, so pri_key and sec_key must
        // match the function chosen: wire_ for eth0, wifi_ for wifi, modem_ for the modem.
        void (*fn)();
        const char *pri_key;
        const char *pri;  // null = unset
        const char *sec_key;
        const char *sec;
        const char *file;  // null = not written
    };
    const Case cases[] = {
        {"both", set_eth0_dns, "wire_pri_dns", "8.8.8.8", "wire_sec_dns", "1.1.1.1",
         "nameserver 8.8.8.8\nnameserver 1.1.1.1\n"},
        {"primary only", set_wifi_dns, "wifi_pri_dns", "10.0.2.1", "wifi_sec_dns", nullptr,
         "nameserver 10.0.2.1\n"},
        {"secondary without primary", set_eth0_dns, "wire_pri_dns", nullptr, "wire_sec_dns",
         "1.1.1.1", nullptr},
        {"IPv6 server", set_modem_dns, "modem_pri_dns", "2001:db8::1", "modem_sec_dns", nullptr,
         "nameserver 2001:db8::1\n"},
        {"a primary with a line break counts as unset", set_eth0_dns, "wire_pri_dns",
         "8.8.8.8\nnameserver 6.6.6.6", "wire_sec_dns", "1.1.1.1", nullptr},
        {"a secondary with a line break counts as unset", set_wifi_dns, "wifi_pri_dns", "8.8.8.8",
         "wifi_sec_dns", "1.1.1.1\noptions ndots:15", "nameserver 8.8.8.8\n"},
        // Only an address becomes a line: shell text, names and options do not.
        {"a primary with more than an address counts as unset", set_modem_dns, "modem_pri_dns",
         "1.1.1.1 $(touch x)", "modem_sec_dns", "1.0.0.1", nullptr},
        {"a secondary that is no address counts as unset", set_eth0_dns, "wire_pri_dns", "9.9.9.9",
         "wire_sec_dns", "dns.example", "nameserver 9.9.9.9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.files["/etc/resolv.conf"] = "old\n";
        fake.settings.clear();
        if (c.pri) fake.settings[c.pri_key] = c.pri;
        if (c.sec) fake.settings[c.sec_key] = c.sec;
        c.fn();
        EXPECT_EQ(c.file ? c.file : "old\n", fake.files["/etc/resolv.conf"]);
        // Content alone can't show a rewrite with the same text, so the number of writes is
        // checked too: one or none.
        EXPECT_EQ(c.file ? Lines{"write /etc/resolv.conf"} : Lines{}, fake.take({"write"}));
    }
}

TEST_F(DnsGateway, ClosingMessages) {
    // Gate closed: only the cellular writer speaks.
    set_eth0_dns();
    set_wifi_dns();
    set_modem_dns();
    EXPECT_EQ((Lines{"syslog: netswitch set_modem_dns done\n"}), fake.take({"syslog"}));
    gate_on();
    // A secondary alone writes nothing. The check below takes writes as well and lists only
    // messages, so "done" is logged even when no file was written.
    fake.settings["wire_sec_dns"] = "1.1.1.1";
    set_eth0_dns();
    set_wifi_dns();
    EXPECT_EQ((Lines{"syslog: netswitch set_eth0_dns done\n", "syslog: netswitch set_wifi_dns done\n"}),
              fake.take({"syslog", "write"}));
}

TEST_F(DnsGateway, ResetEthGetway) {
    // The renew has to find this client by its interface. For udhcpc SIGUSR2 releases the lease
    // and SIGUSR1 renews it; in the reverse order the client would end up without a lease.
    fake.add_process(301, {"udhcpc", "-i", "eth0"});
    fake.files["/tmp/eth0/resolv.conf"] = "nameserver 10.0.1.1\n";
    struct Case {
        const char *name;
        const char *type;
        const char *gw;
        Lines expect;
        int dhcp;  // the result: the DHCP path (the renew sequence)
    };
    const Case cases[] = {
        {"DHCP: renew and copy the resolver to /tmp", "1", "10.0.1.1",
         {"kill 301 SIGUSR2", "sleep 100", "kill 301 SIGUSR1", "relay: cp /tmp/eth0/resolv.conf /tmp"},
         1},
        {"static", "0", "192.168.1.1", {"relay: route add default gw 192.168.1.1 dev eth0"}, 0},
        {"type 2 takes the static path", "2", "192.168.1.1",
         {"relay: route add default gw 192.168.1.1 dev eth0"}, 0},
        {"static without gateway", "0", nullptr, {}, 0},
        {"malformed gateway counts as unset", "0", "1.2.3.4;reboot", {}, 0},
        {"leading zeros (octal to route) count as unset", "0", "192.168.001.010", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.settings["wired_connect_type"] = c.type;
        // Drops the gateway of the case before, or "static without gateway" would still see
        // 192.168.1.1.
        fake.settings.erase("wan_static_gw");
        if (c.gw) fake.settings["wan_static_gw"] = c.gw;
        EXPECT_EQ(c.dhcp, ResetEthGetway());
        EXPECT_EQ(c.expect, acts());
    }
    // DHCP without a client: no renew sent, the copy all the same.
    fake.settings["wired_connect_type"] = "1";
    fake.remove_process(301);
    EXPECT_EQ(1, ResetEthGetway());
    EXPECT_EQ((Lines{"relay: cp /tmp/eth0/resolv.conf /tmp"}), acts());
}

TEST_F(DnsGateway, ResetWifiGetWay) {
    // DHCP: the gateway is the .1 of wlan0's own network.
    net.add("wlan0", "10.1.2.77", "255.255.0.0");
    fake.files["/tmp/wlan0/resolv.conf"] = "nameserver 10.1.0.1\n";
    ResetWifiGetWay();
    EXPECT_EQ((Lines{"relay: route add default gw 10.1.0.1 dev wlan0",
                     "relay: cp /tmp/wlan0/resolv.conf /tmp"}),
              acts());
    // No address yet: only the resolver copy.
    net.find("wlan0")->addr = "";
    ResetWifiGetWay();
    EXPECT_EQ((Lines{"relay: cp /tmp/wlan0/resolv.conf /tmp"}), acts());
    // Static.
    fake.settings["wifi_connect_type"] = "0";
    // Static without a gateway does nothing, not even the resolver copy that the DHCP path makes
    // without an address.
    ResetWifiGetWay();
    EXPECT_TRUE(acts().empty());
    fake.settings["wifi_static_gw"] = "192.168.0.1";
    gate_on();
    ResetWifiGetWay();
    // The logged command ends in a space before its line break, the relayed one does not; both
    // texts are compared exactly.
    EXPECT_EQ((Lines{"syslog: netswitch ResetWifiGetWay wifi connectType=0\n",
                     "syslog: netswitch static ResetWifiGetWay:route add default gw 192.168.0.1 dev wlan0 \n",
                     "relay: route add default gw 192.168.0.1 dev wlan0"}),
              fake.take({"syslog", "relay"}));
}

TEST_F(DnsGateway, AddEthNetRoute) {
    // Static settings unset: the defaults give 192.168.1.0/255.255.255.0.
    addEthNetRoute();
    EXPECT_EQ((Lines{"relay: route add -net 192.168.1.0 netmask 255.255.255.0 dev eth0"}), acts());
    fake.settings["wan_static_ip"] = "172.16.5.9";
    fake.settings["wan_static_netmask"] = "255.255.0.0";
    addEthNetRoute();
    EXPECT_EQ((Lines{"relay: route add -net 172.16.0.0 netmask 255.255.0.0 dev eth0"}), acts());
    fake.settings["wan_static_netmask"] = "255.255.0.0 dev lo";
    addEthNetRoute();
    EXPECT_EQ((Lines{"relay: route add -net 172.16.5.0 netmask 255.255.255.0 dev eth0"}), acts());
    // Leading zeros: route would read 010 as 8, so the value counts as unset
    // rather than name a network route never gets.
    fake.settings["wan_static_ip"] = "010.1.1.9";
    addEthNetRoute();
    EXPECT_EQ((Lines{"relay: route add -net 192.168.1.0 netmask 255.255.255.0 dev eth0"}), acts());

    // Type 2 counts as DHCP here: the address eth0 holds.
    fake.settings["wired_connect_type"] = "2";
    net.add("eth0", "10.0.1.123", "255.255.255.0");
    addEthNetRoute();
    EXPECT_EQ((Lines{"relay: route add -net 10.0.1.0 netmask 255.255.255.0 dev eth0"}),
              acts());
    EXPECT_EQ(0, addEthNetRoute());
    // Empties the record, so that the empty check further down speaks only of the call without an
    // address.
    acts();
    // No address yet: nothing sent; the caller is told the lease wants a renew.
    net.find("eth0")->addr = "";
    // The client exists before the call, so a renew sent by addEthNetRoute itself would be
    // recorded. It only returns 1; signalling is left to renewWiredLease.
    fake.add_process(301, {"udhcpc", "-i", "eth0"});
    EXPECT_EQ(1, addEthNetRoute());
    EXPECT_TRUE(acts().empty());
    renewWiredLease();
    EXPECT_EQ((Lines{"kill 301 SIGUSR2", "sleep 100", "kill 301 SIGUSR1"}), acts());
}

}  // namespace
