/*
 * Turns one rtnetlink datagram into a fixed-size batch of link and default-route events.
 * link_event_parse walks the messages, checks each length against what is left of the buffer and
 * passes the body to parse_link or parse_route; both read their fixed part, then go through the
 * attributes with each_attr. Headers are copied out with memcpy, so the buffer needs no alignment.
 * Parsing stops at the first malformed message, and events already stored stay in the batch.
 */
#include "link_event_parse.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <sys/socket.h>

namespace {

// Attributes of one message: [off, end) of buf, each rtattr padded to 4.
// Calls fn(type, payload, payload_len) for each whole one; false when an
// attribute header does not fit or claims more than is left.
template <typename Fn>
bool each_attr(const uint8_t *buf, size_t off, size_t end, Fn fn) {
    while (off + sizeof(struct rtattr) <= end) {
        struct rtattr a;
        memcpy(&a, buf + off, sizeof a);
        // A length below the header's own 4 bytes is refused, since 0 would keep the loop on the
        // same spot for ever.
        if (a.rta_len < sizeof a || a.rta_len > end - off) return false;
        fn(a.rta_type, buf + off + RTA_LENGTH(0), a.rta_len - RTA_LENGTH(0));
        // An rta_len of 9 means 5 bytes of payload and a step of 12. After an unpadded last
        // attribute off may pass end, which ends the loop.
        off += RTA_ALIGN(a.rta_len);
    }
    return true;
}

void put_name(char *dst, const uint8_t *p, size_t n) {
    size_t len = strnlen(reinterpret_cast<const char *>(p), n);
    if (len > IFNAMSIZ - 1) len = IFNAMSIZ - 1;
    memcpy(dst, p, len);
    dst[len] = '\0';
}

bool parse_link(const uint8_t *buf, size_t off, size_t end, int type, LinkEvent *ev) {
    struct ifinfomsg ifi;
    // Cannot wrap: the caller has made sure that the message holds at least its header, so end is
    // not below off.
    if (end - off < sizeof ifi) return false;
    memcpy(&ifi, buf + off, sizeof ifi);
    ev->kind = type == RTM_NEWLINK ? kLinkEventLink : kLinkEventLinkGone;
    ev->index = ifi.ifi_index;
    ev->flags = ifi.ifi_flags;
    return each_attr(buf, off + NLMSG_ALIGN(sizeof ifi), end,
                     [&](unsigned short t, const uint8_t *p, size_t n) {
                         if (t == IFLA_IFNAME) put_name(ev->ifname, p, n);
                     });
}

// true and *is_default when it is an IPv4 default route of the main table.
bool parse_route(const uint8_t *buf, size_t off, size_t end, unsigned short type, LinkEvent *ev,
                 bool *is_default) {
    struct rtmsg rt;
    if (end - off < sizeof rt) return false;
    memcpy(&rt, buf + off, sizeof rt);
    // The header's table field is only 8 bits wide; an RTA_TABLE attribute, when present, replaces
    // it below.
    unsigned table = rt.rtm_table;
    int oif = 0;
    bool ok = each_attr(buf, off + NLMSG_ALIGN(sizeof rt), end,
                        [&](unsigned short t, const uint8_t *p, size_t n) {
                            uint32_t v;
                            if (n < sizeof v) return;
                            memcpy(&v, p, sizeof v);
                            if (t == RTA_TABLE) table = v;
                            if (t == RTA_OIF) oif = static_cast<int>(v);
                        });
    if (!ok) return false;
    *is_default = rt.rtm_family == AF_INET && rt.rtm_dst_len == 0 && table == RT_TABLE_MAIN;
    ev->kind = type == RTM_NEWROUTE ? kLinkEventDefault : kLinkEventDefaultGone;
    ev->index = oif;
    return true;
}

}  // namespace

void link_event_parse(const uint8_t *buf, size_t len, LinkEventBatch *out) {
    memset(out, 0, sizeof *out);
    size_t off = 0;
    while (off + sizeof(struct nlmsghdr) <= len) {
        struct nlmsghdr h;
        memcpy(&h, buf + off, sizeof h);
        if (h.nlmsg_len < sizeof h || h.nlmsg_len > len - off) {
            out->malformed = true;
            return;
        }
        const size_t body = off + NLMSG_HDRLEN, end = off + h.nlmsg_len;
        LinkEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.dump = (h.nlmsg_flags & NLM_F_MULTI) != 0;
        bool keep = false, ok = true;
        switch (h.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
            ok = parse_link(buf, body, end, h.nlmsg_type, &ev);
            keep = ok;
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            // A well-formed route that is not the main table's IPv4 default gives ok without keep:
            // skipped, not malformed.
            ok = parse_route(buf, body, end, h.nlmsg_type, &ev, &keep);
            break;
        default:
            break;
        }
        if (!ok) {
            out->malformed = true;
            return;
        }
        if (keep) {
            // The 33rd event sets overflow; the first 32 stay readable.
            if (out->count == kLinkEventsMax) {
                out->overflow = true;
                return;
            }
            out->ev[out->count++] = ev;
        }
        off += NLMSG_ALIGN(h.nlmsg_len);
    }
}
