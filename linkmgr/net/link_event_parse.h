// rtnetlink messages as the uplink loop's wake-up needs them: which interface
// changed and its flags, or that an IPv4 default route came or went. Pure.
#pragma once

#include <net/if.h>
#include <stddef.h>
#include <stdint.h>

enum LinkEventKind {
    kLinkEventLink = 1,      // RTM_NEWLINK: an interface and its flags
    kLinkEventLinkGone = 2,  // RTM_DELLINK
    kLinkEventDefault = 3,      // RTM_NEWROUTE: an IPv4 default route of the main table
    kLinkEventDefaultGone = 4,  // RTM_DELROUTE: one of them deleted
};

struct LinkEvent {
    int kind;
    // Part of a dump reply (NLM_F_MULTI): the state as it is, not a change.
    bool dump;
    int index;              // interface index; a route's output interface (0: none named)
    unsigned flags;         // ifi_flags of a link message
    char ifname[IFNAMSIZ];  // IFLA_IFNAME, cut to fit; "" when the message has none
};

// IFF_LOWER_UP (carrier) of linux/if.h, which cannot be included beside net/if.h.
constexpr unsigned kIfLowerUp = 0x10000;

constexpr int kLinkEventsMax = 32;

struct LinkEventBatch {
    LinkEvent ev[kLinkEventsMax];
    int count;
    // More events than fit, or a malformed message (parsing stopped there):
    // the caller cannot know what it missed.
    bool overflow;
    bool malformed;
};

// Reads the messages of one netlink datagram in order. Messages of other
// kinds (addresses, other route families or tables, errors, done) are
// skipped.
void link_event_parse(const uint8_t *buf, size_t len, LinkEventBatch *out);
