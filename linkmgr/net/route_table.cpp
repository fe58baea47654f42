#include "route_table.h"

#include <stdio.h>
#include <string.h>

#include "hex.h"
#include "lines.h"
#include "validate.h"

namespace {

// A cursor over the text with the field conversions of scanf.
struct Scan {
    const char *p;
    const char *end;

    static bool space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    void skip_space() {
        while (p < end && space(*p)) p++;
    }
    // %Ns: up to width non-space characters, at least one.
    bool word(char *out, size_t width) {
        skip_space();
        size_t n = 0;
        while (p < end && !space(*p) && n < width) out[n++] = *p++;
        out[n] = '\0';
        return n > 0;
    }
    // %x / %lx: optional sign, optional 0x, hex digits. The value keeps its
    // low 32 bits, as the device's 32-bit long does.
    bool hex(uint32_t *out) {
        skip_space();
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) >= 0)
            p += 2;
        uint32_t v = 0;
        int digits = 0;
        for (int d; p < end && (d = hex_digit_value(*p)) >= 0; p++, digits++) v = v * 16 + static_cast<uint32_t>(d);
        if (digits == 0) return false;
        *out = neg ? 0u - v : v;
        return true;
    }
    // %d: optional sign, decimal digits; saturates at the int range.
    bool dec(int *out) {
        skip_space();
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        long long v = 0;
        int digits = 0;
        for (; p < end && *p >= '0' && *p <= '9'; p++, digits++) {
            if (v <= 2147483648LL) v = v * 10 + (*p - '0');
        }
        if (digits == 0) return false;
        if (neg) v = -v;
        if (v > 2147483647LL) v = 2147483647LL;
        if (v < -2147483648LL) v = -2147483648LL;
        *out = static_cast<int>(v);
        return true;
    }
};

// Destination of 32 zero digits, a blank and prefix length 00, that is ::/0. The length must be
// compared too, since other routes can also have a zero destination.
const char kIpv6DefaultPrefix[] = "00000000000000000000000000000000 00";

}  // namespace

int route_table_parse(const std::string &text, std::vector<RouteEntry> *out) {
    out->clear();
    if (text.empty()) return -1;
    size_t nl = text.find('\n');
    // Without a line end the scan starts at the end of the text, so a header alone yields 0
    // records and not -1.
    Scan s{text.data() + (nl == std::string::npos ? text.size() : nl + 1),
           text.data() + text.size()};
    for (;;) {
        RouteEntry r;
        memset(&r, 0, sizeof r);
        uint32_t flags = 0;
        // The && chain reads the columns in table order and stops at the first failure, so a
        // record cut off at the end of the text is never stored.
        bool whole = s.word(r.ifname, sizeof r.ifname - 1) && s.hex(&r.dest) &&
                     s.hex(&r.gateway) && s.hex(&flags) && s.dec(&r.refcnt) && s.dec(&r.use) &&
                     s.dec(&r.metric) && s.hex(&r.mask) && s.dec(&r.mtu) && s.dec(&r.window) &&
                     s.dec(&r.irtt);
        if (!whole) break;
        r.flags = flags;
        out->push_back(r);
    }
    return static_cast<int>(out->size());
}

bool route_is_up(const RouteEntry &r) { return (r.flags & 0x1) != 0; }

int route_count_up(const std::vector<RouteEntry> &routes) {
    int n = 0;
    for (const RouteEntry &r : routes) n += route_is_up(r) ? 1 : 0;
    return n;
}

const RouteEntry *route_first_eth0_subnet(const std::vector<RouteEntry> &routes) {
    for (const RouteEntry &r : routes) {
        if (route_is_up(r) && strcmp(r.ifname, "eth0") == 0 && r.dest != 0) return &r;
    }
    return nullptr;
}

void route_find_defaults(const std::vector<RouteEntry> &routes, const char *cell_if,
                         DefaultRoutes *out) {
    memset(out, 0, sizeof *out);
    for (const RouteEntry &r : routes) {
        if (!route_is_up(r) || r.dest != 0 || r.metric != 0) continue;
        if (strcmp(r.ifname, "eth0") == 0) out->eth0 = true;
        if (strcmp(r.ifname, "wlan0") == 0) out->wlan0 = true;
        if (strcmp(r.ifname, cell_if) == 0) out->cellular = true;
        // Each fitting default overwrites the one before, so the last wins; an unfit name leaves
        // the earlier candidate in place.
        if (is_ifname(r.ifname)) {
            strncpy(out->lan_candidate, r.ifname, kIfNameLen - 1);
            out->lan_candidate[kIfNameLen - 1] = '\0';
        }
    }
}

void route_del_net_command(const RouteEntry &r, char *buf, size_t size) {
    Ipv4 d = ipv4_from_route_field(r.dest);
    Ipv4 m = ipv4_from_route_field(r.mask);
    snprintf(buf, size, "route del -net %u.%u.%u.%u netmask %u.%u.%u.%u dev eth0", d.o[0], d.o[1],
             d.o[2], d.o[3], m.o[0], m.o[1], m.o[2], m.o[3]);
}

bool route_default_gateway(const std::string &text, char out[kIpv4TextLen]) {
    out[0] = '\0';
    size_t pos = 0;
    char line[256];
    if (!next_line(text, &pos, line, sizeof line)) return false;  // header
    while (next_line(text, &pos, line, sizeof line)) {
        char name[256];
        unsigned long dest = 0, gw = 0;
        // The width 255 matches name[256]. Unlike route_find_defaults, this test looks at neither
        // the up flag nor the metric.
        if (sscanf(line, "%255s\t%lX\t%lX", name, &dest, &gw) != 3 || dest != 0) continue;
        ipv4_format(ipv4_from_route_field(static_cast<uint32_t>(gw)), out);
        return true;
    }
    return false;
}

void ipv6_find_defaults(const std::string &text, const char *cell_if, Ipv6Defaults *out) {
    out->eth0_line = 0;
    out->cell_line = 0;
    size_t pos = 0;
    char line[256];
    // The increment also runs on continue, so number counts every line and not just the defaults.
    for (int number = 1; next_line(text, &pos, line, sizeof line); number++) {
        if (strncmp(line, kIpv6DefaultPrefix, sizeof kIpv6DefaultPrefix - 1) != 0) continue;
        if (out->eth0_line == 0 && strstr(line, "eth0")) out->eth0_line = number;
        if (out->cell_line == 0 && strstr(line, cell_if)) out->cell_line = number;
    }
}

bool ipv6_drop_eth0_default(int active, const Ipv6Defaults &d) {
    return active == 2 && d.eth0_line > 0 && d.eth0_line < d.cell_line;
}
