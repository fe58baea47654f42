/*
 * Writes routing tables in the kernel's text layout and keeps a small route list that answers
 * relay requests. A request goes through KernelRoutes::apply, which edits the list and then writes
 * the rendered table to the fake's /proc/net/route, where the code under test reads it. Routes put
 * straight into the list stay unseen until such a request or until the test stores table() itself.
 */
#include "net_fixture.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include "reach_track.h"

namespace {

// The kernel prints the address word as a host-order number of its
// network-order bytes.
std::string hex_word(const char *dotted) {
    struct in_addr a;
    inet_pton(AF_INET, dotted, &a);
    uint32_t v;
    memcpy(&v, &a.s_addr, 4);
    char buf[16];
    snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Records in /proc/net/route are padded to 127 characters plus the newline, 128 in all. A longer
// line is kept whole.
std::string pad127(const std::string &s) {
    std::string line = s;
    if (line.size() < 127) line.append(127 - line.size(), ' ');
    return line + "\n";
}

}  // namespace

std::string route_line(const char *ifname, const char *dest, const char *gw, unsigned flags,
                       int metric, const char *mask) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s\t%s\t%s\t%04X\t%d\t%u\t%d\t%s\t%d\t%u\t%u", ifname,
             hex_word(dest).c_str(), hex_word(gw).c_str(), flags, 0, 0u, metric,
             hex_word(mask).c_str(), 0, 0u, 0u);
    return pad127(buf);
}

std::string route_table(std::initializer_list<std::string> lines) {
    std::string t = pad127("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT");
    for (const auto &l : lines) t += l;
    return t;
}

std::string default_route(const char *ifname, const char *gw, int metric) {
    return route_line(ifname, "0.0.0.0", gw, kUpGw, metric, "0.0.0.0");
}

std::string subnet_route(const char *ifname, const char *net, const char *mask) {
    return route_line(ifname, net, "0.0.0.0", kUp, 0, mask);
}

std::string ipv6_line(const char *ifname, bool is_default) {
    // The prefix length is in hex: 40 is 64, so the other line is the link-local fe80::/64.
    const char *dest = is_default ? "00000000000000000000000000000000 00"
                                  : "fe800000000000000000000000000000 40";
    char buf[256];
    snprintf(buf, sizeof buf,
             "%s 00000000000000000000000000000000 00 00000000000000000000000000000000 00000400 "
             "00000001 00000000 00000003 %8s\n",
             dest, ifname);
    return buf;
}

bool OsFakeReads::was_read(const std::string &key) const {
    for (const auto &k : reads) {
        if (k == key) return true;
    }
    return false;
}

// A default route with a nonzero metric does not count.
bool KernelRoutes::has_default(const std::string &ifname) const {
    for (const auto &r : routes) {
        if (r.dest == "0.0.0.0" && r.ifname == ifname && r.metric == 0) return true;
    }
    return false;
}

// Only GET_WIFI_STAT returns something other than a plain 0. An unrecognised request also gives 0
// and leaves the routes as they are.
int KernelRoutes::apply(OsFake &fake, const std::string &request) {
    char a[64], b[64], c[64];
    if (request == "GET_WIFI_STAT") return wifi_stat;
    if (request == "route del default") {
        // Takes away the first default route only, whatever its interface, so clearing several
        // needs as many requests.
        for (auto it = routes.begin(); it != routes.end(); ++it) {
            if (it->dest == "0.0.0.0") {
                routes.erase(it);
                break;
            }
        }
    } else if (sscanf(request.c_str(), "route add default gw %63s dev %63s", a, b) == 2) {
        add(b, "0.0.0.0", a, "0.0.0.0");
    } else if (sscanf(request.c_str(), "route add -net %63s netmask %63s dev %63s", a, b, c) == 3) {
        add(c, a, "0.0.0.0", b);
    } else if (sscanf(request.c_str(), "route del -net %63s netmask %63s dev %63s", a, b, c) == 3) {
        for (auto it = routes.begin(); it != routes.end(); ++it) {
            if (it->ifname == c && it->dest == a && it->mask == b) {
                routes.erase(it);
                break;
            }
        }
    } else if (sscanf(request.c_str(), "route del default %63s", a) == 1) {
        for (auto it = routes.begin(); it != routes.end(); ++it) {
            if (it->dest == "0.0.0.0" && it->ifname == a) {
                routes.erase(it);
                break;
            }
        }
    } else if (sscanf(request.c_str(), "cp %63s %63s", a, b) == 2) {
        // The target is taken as a directory: /tmp/eth0/resolv.conf copied to /etc becomes
        // /etc/resolv.conf.
        std::string from = a, to = std::string(b) + from.substr(from.rfind('/'));
        if (fake.files.count(from)) fake.files[to] = fake.files[from];
    }
    fake.files["/proc/net/route"] = table();
    return 0;
}

std::string KernelRoutes::table() const {
    std::string t = route_table({});
    for (const auto &r : routes) {
        // No gateway means a directly connected route, so RTF_GATEWAY is left out.
        unsigned flags = r.gw == "0.0.0.0" ? kUp : kUpGw;
        t += route_line(r.ifname.c_str(), r.dest.c_str(), r.gw.c_str(), flags, r.metric, r.mask.c_str());
    }
    return t;
}

NetTest::NetTest() {
    // Nothing tracked, and no tracker thread in a unit test.
    reach_shared_reset(true);
    reach_forget_gateways();
    // get_pid scans /proc; an empty process table unless a test adds clients.
    fake.dirs["/proc"] = {".", "..", "self"};
    // A table with just its header, not a missing file: get_default_gw answers 0 for the first and
    // -1 for the second.
    fake.files["/proc/net/route"] = route_table({});
    fake.files["/proc/net/ipv6_route"] = "";
}
