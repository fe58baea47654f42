// The rtnetlink reader: datagrams the kernel sent (captures/), hand-built
// ones for the rest of the table, and malformed input.
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "link_event_parse.h"
#include "link_events_fake.h"

namespace {

// Turns a file of hex digits into bytes, two digits to a byte, so "1f00" gives 0x1f and 0x00. Only
// the first run of characters without white space is read, so a capture must be on one line, and
// an odd last digit is dropped.
std::vector<uint8_t> capture(const std::string &name) {
    std::ifstream f(std::string(LINK_CAPTURES_DIR) + "/" + name + ".hex");
    std::string hex;
    f >> hex;
    std::vector<uint8_t> d;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        d.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // A missing or empty file fails here under its own name; otherwise the cases that expect no
    // events would pass with no data at all.
    EXPECT_FALSE(d.empty()) << name;
    return d;
}

// One expected event, written short.
struct Ev {
    int kind;
    const char *ifname;
    int index;
    unsigned flags;
    bool dump;
};

// Puts a batch into one line for failure messages, as kind:name#index/flags, with a "d" for dump
// replies. Flags are printed in decimal, so 0x1002 appears as 4098.
std::string show(const LinkEventBatch &b) {
    std::string s;
    for (int i = 0; i < b.count; i++) {
        const LinkEvent &e = b.ev[i];
        s += std::to_string(e.kind) + ":" + e.ifname + "#" + std::to_string(e.index) + "/" +
             std::to_string(e.flags) + (e.dump ? "d" : "") + " ";
    }
    return s;
}

// Parses one datagram and compares every field of every event. Overflow has to be false in all
// callers, so a batch that fills up needs a check of its own.
void expect_batch(const std::vector<uint8_t> &d, std::vector<Ev> want, bool malformed = false) {
    LinkEventBatch b;
    link_event_parse(d.data(), d.size(), &b);
    EXPECT_EQ(malformed, b.malformed);
    EXPECT_FALSE(b.overflow);
    // This must stop the function on a mismatch, because the loop below indexes the batch by the
    // size of the expected list. It leaves only this helper; the calling test goes on with its
    // next case.
    ASSERT_EQ(static_cast<int>(want.size()), b.count) << show(b);
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].kind, b.ev[i].kind);
        EXPECT_STREQ(want[i].ifname, b.ev[i].ifname);
        EXPECT_EQ(want[i].index, b.ev[i].index);
        EXPECT_EQ(want[i].flags, b.ev[i].flags);
        EXPECT_EQ(want[i].dump, b.ev[i].dump);
    }
}

// Gaining carrier changes the flags from 0x1003 to 0x11043, which adds IFF_RUNNING (0x40) and the
// lower-up bit (0x10000). Route events carry no name, only the index of the interface they go
// through.
TEST(LinkEventParse, WhatTheKernelSent) {
    const struct {
        const char *file;
        std::vector<Ev> want;
    } cases[] = {
        {"eth0-created", {{kLinkEventLink, "eth0", 3, 0x1002, false}}},
        {"eth0-running", {{kLinkEventLink, "eth0", 3, 0x11043, false}}},
        {"eth0-carrier-lost", {{kLinkEventLink, "eth0", 3, 0x1003, false}}},
        {"peer-carrier-lost", {{kLinkEventLink, "dev-eth0", 2, 0x1002, false}}},
        {"eth0-carrier-back", {{kLinkEventLink, "eth0", 3, 0x11043, false}}},
        {"eth0-deleted", {{kLinkEventLinkGone, "eth0", 3, 0x1002, false}}},
        {"default-added", {{kLinkEventDefault, "", 3, 0, false}}},
        {"default-deleted", {{kLinkEventDefaultGone, "", 3, 0, false}}},
        // A subnet route and the local table's routes are no default routes.
        {"subnet-added", {}},
        {"local-added", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        expect_batch(capture(c.file), c.want);
    }
}

TEST(LinkEventParse, BuiltMessages) {
    const unsigned up = IFF_UP | IFF_RUNNING | kIfLowerUp;
    // Four characters more than IFNAMSIZ. The event keeps IFNAMSIZ - 1 of them, since the last
    // place belongs to the NUL.
    const std::string long_name(IFNAMSIZ + 4, 'x');
    // A default route is one with prefix length 0 in the main table, number 254. The joined
    // datagram holds four messages but gives three events, because its /24 route is passed over
    // without ending the parse. Table 1000 does not fit the one-byte table field of the route
    // header, so the attribute has to be consulted.
    const struct {
        const char *what;
        std::vector<uint8_t> d;
        std::vector<Ev> want;
    } cases[] = {
        {"dump reply", nl::link("wlan0", 4, up, false, true), {{kLinkEventLink, "wlan0", 4, up, true}}},
        {"several in one datagram",
         nl::join({nl::link("eth0", 2, IFF_UP), nl::route(true, 24, 2), nl::route(false, 0, 5),
                   nl::link("ppp0", 7, up, true)}),
         {{kLinkEventLink, "eth0", 2, IFF_UP, false},
          {kLinkEventDefaultGone, "", 5, 0, false},
          {kLinkEventLinkGone, "ppp0", 7, up, false}}},
        {"default route of another table (RTA_TABLE beyond 255)", nl::route(true, 0, 2, 1000), {}},
        {"default route of the main table named by RTA_TABLE only", nl::route(true, 0, 2, 254),
         {{kLinkEventDefault, "", 2, 0, false}}},
        {"empty datagram", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_batch(c.d, c.want);
    }
    // A name longer than an interface name is cut to one.
    const std::vector<uint8_t> d = nl::link(long_name, 9, 0);
    LinkEventBatch b;
    link_event_parse(d.data(), d.size(), &b);
    ASSERT_EQ(1, b.count);
    EXPECT_EQ(std::string(IFNAMSIZ - 1, 'x'), b.ev[0].ifname);
}

// Every case puts a good message before the damaged one. The event of the good message must
// survive and the batch must be marked malformed, so a caller can use what was read and still know
// that something was lost.
TEST(LinkEventParse, MalformedStopsWithWhatCameBefore) {
    const std::vector<uint8_t> good = nl::link("eth0", 2, IFF_UP);
    struct Case {
        const char *what;
        std::vector<uint8_t> d;
    };
    std::vector<Case> cases;
    {
        // nlmsg_len beyond the datagram.
        std::vector<uint8_t> d = nl::join({good, nl::link("wlan0", 3, 0)});
        // Takes the end off the second message while its header keeps the full length.
        d.resize(d.size() - 8);
        cases.push_back({"message cut short", d});
    }
    {
        // nlmsg_len smaller than its own header.
        std::vector<uint8_t> d = nl::join({good, nl::link("wlan0", 3, 0)});
        // A netlink header has 16 bytes, so a length of 8 would place the next message inside the
        // current header.
        uint32_t tiny = 8;
        memcpy(d.data() + good.size(), &tiny, sizeof tiny);
        cases.push_back({"header claims less than itself", d});
    }
    {
        // An attribute that claims more than its message holds.
        std::vector<uint8_t> d = nl::join({good, nl::link("wlan0", 3, 0)});
        // The first attribute starts after the 16-byte netlink header and the 16-byte ifinfomsg.
        // Its length is its first field, so the two bytes copied there overwrite just that.
        const size_t attr = good.size() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(struct ifinfomsg));
        uint16_t big = 0x4000;
        memcpy(d.data() + attr, &big, sizeof big);
        cases.push_back({"attribute beyond its message", d});
    }
    {
        // A link message too short for its ifinfomsg.
        std::vector<uint8_t> d = good;
        std::vector<uint8_t> bad = nl::link("wlan0", 3, 0);
        // The message claims 20 bytes and is cut to 20, so its length agrees with the datagram.
        // Only a check that the body can hold an ifinfomsg, which needs 16 bytes and has 4 here,
        // can notice it.
        uint32_t len = NLMSG_HDRLEN + 4;
        memcpy(bad.data(), &len, sizeof len);
        bad.resize(len);
        d.insert(d.end(), bad.begin(), bad.end());
        cases.push_back({"ifinfomsg cut", d});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_batch(c.d, {{kLinkEventLink, "eth0", 2, IFF_UP, false}}, true);
    }
    // A trailing piece shorter than a header is no message at all.
    std::vector<uint8_t> d = good;
    // Six zero bytes are fewer than the 16 of a header. They are ignored, and the batch is not
    // marked malformed.
    d.resize(d.size() + 6, 0);
    expect_batch(d, {{kLinkEventLink, "eth0", 2, IFF_UP, false}});
}

// One default route more than the batch can hold. The count stops at the limit, so the events
// array is not overrun, and the flag tells the caller that the list is incomplete.
TEST(LinkEventParse, MoreEventsThanFitSaySo) {
    std::vector<uint8_t> d;
    for (int i = 0; i < kLinkEventsMax + 1; i++) {
        std::vector<uint8_t> m = nl::route(true, 0, i);
        d.insert(d.end(), m.begin(), m.end());
    }
    LinkEventBatch b;
    link_event_parse(d.data(), d.size(), &b);
    EXPECT_EQ(kLinkEventsMax, b.count);
    EXPECT_TRUE(b.overflow);
}

}  // namespace
