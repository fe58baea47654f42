// The kernel's route tables as text, and the decisions the uplink selection
// takes from them. Pure functions: the callers read the files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ipv4_addr.h"
#include "net_values.h"

// One record of /proc/net/route.
struct RouteEntry {
    char ifname[64];
    uint32_t dest;     // bytes in memory order = octets in written order
    uint32_t gateway;  // likewise
    unsigned flags;
    int refcnt;
    int use;
    int metric;
    uint32_t mask;  // likewise
    int mtu;
    int window;
    int irtt;
};

// Reads /proc/net/route text: the first line is a header, then records as
// fscanf reads them with "%63s%lx%lx%X%d%d%d%lx%d%d%d\n" (whitespace, line
// ends included, separates fields). Reading ends at the end of the text or
// at the first record that does not scan whole. Returns the number of
// records (stored in out), or -1 when the text has no header line.
int route_table_parse(const std::string &text, std::vector<RouteEntry> *out);

// RTF_UP set.
bool route_is_up(const RouteEntry &r);
int route_count_up(const std::vector<RouteEntry> &routes);
// The first up route of eth0 with a non-zero destination, or null.
const RouteEntry *route_first_eth0_subnet(const std::vector<RouteEntry> &routes);

struct DefaultRoutes {
    bool eth0;
    bool wlan0;
    bool cellular;
    // Interface of the last default route in table order ("" when none):
    // where the LAN sharing rules should point.
    char lan_candidate[kIfNameLen];
};
// Default routes here are up routes with destination 0 and metric 0.
// Interface names count only when they equal eth0, wlan0 or cell_if exactly.
// A route over an interface whose name is not a plain interface name is
// never taken as sharing candidate (the name would go into shell lines).
void route_find_defaults(const std::vector<RouteEntry> &routes, const char *cell_if,
                         DefaultRoutes *out);

// "route del -net D.D.D.D netmask M.M.M.M dev eth0" for a subnet route.
void route_del_net_command(const RouteEntry &r, char *buf, size_t size);

// get_default_gw's reading of /proc/net/route: lines of up to 255
// characters after the header, each scanned as "%s\t%lX\t%lX"; the first
// one with all three fields and destination 0 gives the gateway (dotted
// into out). false, with out empty, when there is none.
bool route_default_gateway(const std::string &text, char out[kIpv4TextLen]);

// Line numbers (from 1; 0 = none) of the first IPv6 default-route lines
// that mention eth0 and the cellular interface. Lines are read in pieces of
// up to 255 characters, each piece counting as a line.
struct Ipv6Defaults {
    int eth0_line;
    int cell_line;
};
void ipv6_find_defaults(const std::string &text, const char *cell_if, Ipv6Defaults *out);
// Whether the wired IPv6 default route must go: cellular is active and the
// wired default is listed before the cellular one.
bool ipv6_drop_eth0_default(int active, const Ipv6Defaults &d);
