/*
 * Stands in for the source of link and route events: it builds rtnetlink messages byte by byte and
 * delivers them by the clock of OsFake. Datagrams wait in a queue keyed by due time, filled by
 * at(), open() and poke(); receive() takes the earliest and moves the clock when it has to wait.
 * The constructor installs the object and the destructor puts the previous one back, so nested
 * instances must go in reverse order.
 */
#include "link_events_fake.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <sys/socket.h>

#include "os_fake.h"

namespace nl {

namespace {

void put(std::vector<uint8_t> &m, const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    m.insert(m.end(), b, b + n);
    m.resize(NLMSG_ALIGN(m.size()), 0);
}

// rta_len leaves out the padding, but the bytes appended include it. "eth0" with its terminator is
// 5 bytes: rta_len is 9, the space taken 12, so the next attribute starts aligned.
void attr(std::vector<uint8_t> &m, unsigned short type, const void *p, size_t n) {
    struct rtattr a;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(n));
    a.rta_type = type;
    std::vector<uint8_t> tmp(RTA_SPACE(n), 0);
    memcpy(tmp.data(), &a, sizeof a);
    memcpy(tmp.data() + RTA_LENGTH(0), p, n);
    m.insert(m.end(), tmp.begin(), tmp.end());
}

std::vector<uint8_t> message(unsigned short type, unsigned short flags,
                             const std::vector<uint8_t> &body) {
    struct nlmsghdr h;
    memset(&h, 0, sizeof h);
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    std::vector<uint8_t> m;
    put(m, &h, sizeof h);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

}  // namespace

std::vector<uint8_t> link(const std::string &ifname, int index, unsigned flags, bool gone,
                          bool dump) {
    struct ifinfomsg ifi;
    memset(&ifi, 0, sizeof ifi);
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    ifi.ifi_flags = flags;
    ifi.ifi_change = 0xffffffff;
    std::vector<uint8_t> body;
    put(body, &ifi, sizeof ifi);
    uint32_t mtu = 1500;
    // Placed ahead of the name, so a reader must walk the attributes to find the interface.
    attr(body, IFLA_MTU, &mtu, sizeof mtu);
    attr(body, IFLA_IFNAME, ifname.c_str(), ifname.size() + 1);
    return message(gone ? RTM_DELLINK : RTM_NEWLINK, dump ? NLM_F_MULTI : 0, body);
}

std::vector<uint8_t> route(bool add, int dst_len, int oif, unsigned table) {
    struct rtmsg rt;
    memset(&rt, 0, sizeof rt);
    rt.rtm_family = AF_INET;
    rt.rtm_dst_len = static_cast<unsigned char>(dst_len);
    // The header field holds 8 bits. Table 1000 goes out as RT_TABLE_COMPAT here, with the full
    // number in RTA_TABLE.
    rt.rtm_table = static_cast<unsigned char>(table > 255 ? unsigned{RT_TABLE_COMPAT} : table);
    rt.rtm_protocol = RTPROT_BOOT;
    rt.rtm_type = RTN_UNICAST;
    std::vector<uint8_t> body;
    put(body, &rt, sizeof rt);
    uint32_t t = table, o = static_cast<uint32_t>(oif);
    attr(body, RTA_TABLE, &t, sizeof t);
    attr(body, RTA_OIF, &o, sizeof o);
    return message(add ? RTM_NEWROUTE : RTM_DELROUTE, 0, body);
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> msgs) {
    std::vector<uint8_t> all;
    for (const auto &m : msgs) all.insert(all.end(), m.begin(), m.end());
    return all;
}

}  // namespace nl

LinkEventsFake::LinkEventsFake(OsFake &os) : os_(os) { prev_ = link_events_install(this); }

LinkEventsFake::~LinkEventsFake() { link_events_install(prev_); }

void LinkEventsFake::at(long long at_ms, std::vector<uint8_t> datagram,
                        std::function<void()> effect) {
    queue_.emplace(at_ms, std::move(datagram));
    if (!effect) return;
    // A due time already reached runs the effect at once; a later one is scheduled, so the system
    // state changes when the message falls due.
    if (at_ms <= os_.now_ms)
        effect();
    else
        os_.at(at_ms, std::move(effect));
}

int LinkEventsFake::open() {
    opens++;
    if (fail_open) {
        errno = EPERM;
        return -1;
    }
    is_open = true;
    // Each open queues the dump again, and close() leaves undelivered datagrams in place.
    for (const auto &d : dump) queue_.emplace(os_.now_ms, d);
    return 0;
}

void LinkEventsFake::close() {
    closes++;
    is_open = false;
}

int LinkEventsFake::receive(unsigned timeout_ms, uint8_t *buf, size_t size) {
    if (!is_open) {
        errno = EBADF;
        return -1;
    }
    if (fail_receive_errno) {
        errno = fail_receive_errno;
        // The planted error strikes once and leaves the queue untouched.
        fail_receive_errno = 0;
        return -1;
    }
    auto next = queue_.begin();
    // A datagram due exactly at the deadline still counts: at 1000 with timeout 500, one due at
    // 1500 is delivered, one at 1501 is not.
    if (next == queue_.end() || next->first > os_.now_ms + static_cast<long long>(timeout_ms)) {
        if (timeout_ms > 0) os_.sleep_ms(timeout_ms);
        return 0;
    }
    if (next->first > os_.now_ms) os_.sleep_ms(static_cast<unsigned>(next->first - os_.now_ms));
    std::vector<uint8_t> d = std::move(next->second);
    // Removed before the size check, so an oversized datagram is lost and the next call moves on.
    queue_.erase(next);
    if (d.size() > size) {
        errno = EMSGSIZE;
        return -1;
    }
    if (!d.empty()) memcpy(buf, d.data(), d.size());
    return static_cast<int>(d.size());
}

void LinkEventsFake::poke() {
    pokes++;
    // An empty datagram due now makes receive() return 0, as a timeout does, but without waiting
    // out the timeout.
    queue_.emplace(os_.now_ms, std::vector<uint8_t>());
}
