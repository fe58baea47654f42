#include "icmp_reply.h"

#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "icmp_echo.h"
#include "wlanmgr_os.h"

namespace {

constexpr size_t kIpHeaderMin = 20;
constexpr int kOptEnd = 0;
constexpr int kOptNop = 1;
constexpr int kOptRecordRoute = 7;
constexpr int kOptLooseRoute = 131;
constexpr size_t kRouteFirstAddr = 3;  // type, length, pointer, then addresses
constexpr size_t kRoutePtrMin = 4;     // RFC 791: the pointer's smallest legal value

void append(std::string *out, const char *fmt, unsigned a, unsigned b = 0, unsigned c = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    *out += buf;
}

// count addresses of 4 bytes at p, each "\t..." and newline-separated.
void route_addresses(const unsigned char *p, size_t count, std::string *out) {
    for (size_t k = 0; k < count; k++) {
        if (k > 0) *out += "\n";
        struct in_addr a;
        memcpy(&a.s_addr, p + 4 * k, 4);
        if (a.s_addr == 0)
            *out += "\t0.0.0.0";
        else
            *out += "\t" + AddrText(a);
    }
}

// The IP options between offset 20 and the end of the header (hlen <= n).
void show_options(IcmpProber *p, const unsigned char *buf, size_t hlen, std::string *out) {
    size_t cp = kIpHeaderMin;
    while (cp < hlen) {
        unsigned type = buf[cp];
        if (type == kOptEnd) return;
        if (type == kOptNop) {
            *out += "\nNOP";
            cp++;
            continue;
        }
        // Every other option carries its length; one that does not fit the
        // header ends the walk.
        if (cp + 1 >= hlen) return;
        size_t olen = buf[cp + 1];
        if (olen < 2 || olen > hlen - cp) return;
        const unsigned char *opt = buf + cp;
        if (type == kOptLooseRoute) {
            *out += "\nLSRR: ";
            if (olen > kRouteFirstAddr) route_addresses(opt + kRouteFirstAddr, (olen - kRouteFirstAddr) / 4, out);
        } else if (type == kOptRecordRoute) {
            // Only the part the pointer marks as filled.
            size_t ptr = olen > kRouteFirstAddr - 1 ? opt[2] : 0;
            if (ptr > olen) ptr = olen;
            size_t filled = ptr > kRoutePtrMin ? ptr - kRoutePtrMin : 0;
            if (filled > kIcmpRouteMax) filled = kIcmpRouteMax;
            const unsigned char *rec = opt + kRouteFirstAddr;
            if (filled > 0) {
                if (cp == kIpHeaderMin && static_cast<int>(filled) == p->old_rrlen &&
                    memcmp(rec, p->old_rr, filled) == 0) {
                    *out += "\t(same route)";
                } else {
                    p->old_rrlen = static_cast<int>(filled);
                    memcpy(p->old_rr, rec, filled);
                    *out += "\nRR: ";
                    // A full option's pointer lies one past its length, so the
                    // last address may count 3 bytes here; it is still whole.
                    size_t count = (filled + 3) / 4, room = (olen - kRouteFirstAddr) / 4;
                    route_addresses(rec, count < room ? count : room, out);
                }
            }
        } else {
            append(out, "\nunknown option %x", type);
        }
        cp += olen;
    }
}

}  // namespace

std::string AddrText(struct in_addr addr) {
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
    std::string name;
    char text[256];
    if (wlan_os().reverse_name(addr, &name) == 0)
        snprintf(text, sizeof text, "%s (%s)", name.c_str(), dotted);
    else
        snprintf(text, sizeof text, "%s", dotted);
    return text;
}

int HandleReply(IcmpProber *p, const unsigned char *buf, size_t n, std::string *out) {
    if (n < kIcmpPacketLen) return kReplyIgnored;
    // The header must be a real one and be followed by a whole echo message,
    // so nothing below reads past the bytes received.
    IcmpEchoReply r;
    if (!icmp_echo_reply_parse(buf, n, kIcmpPacketLen, &r)) return kReplyIgnored;
    const size_t hlen = r.ip_header_len;
    const unsigned char *icp = buf + hlen;
    const uint16_t seq = r.seq;
    if (r.ident != p->ident) return kReplyIgnored;

    int result = kReplyAccepted;
    p->nreceived++;
    unsigned bit = seq % kIcmpDupTableBits;
    if (p->rcvd_tbl[bit / 8] & (1u << (bit % 8))) {
        p->nreceived--;
        result = kReplyDuplicate;
    } else {
        p->rcvd_tbl[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }

    // The pattern sent after the timestamp comes back unchanged.
    for (unsigned k = 0; k < kIcmpDataLen - 8; k++) {
        unsigned want = 8 + k, got = icp[16 + k];
        if (got == want) continue;
        append(out, "\nwrong data byte #%d should be 0x%x but was 0x%x", want, want, got);
        for (unsigned d = 0; d < kIcmpDataLen - 8; d++) {
            if (d % 32 == 0) *out += "\n\t";
            append(out, "%x ", icp[16 + d]);
        }
        break;
    }
    if (hlen > kIpHeaderMin) show_options(p, buf, hlen, out);
    *out += "\n";
    return result;
}
