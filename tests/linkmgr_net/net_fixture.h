// Shared set-up of the uplink selection's unit tests: the recording OS fake,
// the interface fake, and route tables written as the kernel writes them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "link_events_fake.h"
#include "netio_fake.h"
#include "netswitch.h"
#include "os_fake.h"

// RTF_UP, RTF_GATEWAY.
constexpr unsigned kUp = 0x1;
constexpr unsigned kUpGw = 0x3;

// One /proc/net/route record.
std::string route_line(const char *ifname, const char *dest, const char *gw, unsigned flags,
                       int metric, const char *mask);
// The header line plus the records.
std::string route_table(std::initializer_list<std::string> lines);
// Default and subnet routes as the tables usually hold them.
std::string default_route(const char *ifname, const char *gw = "10.0.0.1", int metric = 0);
std::string subnet_route(const char *ifname, const char *net, const char *mask = "255.255.255.0");

// One /proc/net/ipv6_route line; default = destination ::/0.
std::string ipv6_line(const char *ifname, bool is_default);

// The OS fake, noting which settings were read.
struct OsFakeReads : OsFake {
    std::vector<std::string> reads;
    const char *setting_get(const char *key) override {
        reads.push_back(key);
        return OsFake::setting_get(key);
    }
    bool was_read(const std::string &key) const;
};

// A small stand-in for the kernel's IPv4 table behind the relay: applies the
// route command lines the uplink selection sends and renders /proc/net/route.
struct KernelRoutes {
    struct Route {
        std::string ifname, dest, gw, mask;
        int metric;
    };
    std::vector<Route> routes;
    int wifi_stat = 2;  // the relay's GET_WIFI_STAT answer
    void add(const std::string &ifname, const std::string &dest, const std::string &gw,
             const std::string &mask, int metric = 0) {
        routes.push_back({ifname, dest, gw, mask, metric});
    }
    bool has_default(const std::string &ifname) const;
    // Runs one relay request against the table (and the fake's files for cp).
    int apply(OsFake &fake, const std::string &request);
    std::string table() const;
};

class NetTest : public ::testing::Test {
protected:
    OsFakeReads fake;
    // No kernel events unless a test schedules some: every pause is a plain sleep.
    LinkEventsFake events{fake};
    NetIoFake net;
    NetSwitch ns;

    NetTest();
    void gate_on() { fake.settings["print_log_en"] = "1"; }
    void routes(std::initializer_list<std::string> lines) {
        fake.files["/proc/net/route"] = route_table(lines);
    }
    // Transcript lines of the kinds that reach the world, in order.
    std::vector<std::string> acts() {
        return fake.take({"relay:", "sh:", "kill", "set ", "sleep", "write", "spawn", "exec"});
    }
};

using Lines = std::vector<std::string>;
