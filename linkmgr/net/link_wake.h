// The uplink loop's pauses, ended early by the kernel's events: a change of
// the carrier or running state of an uplink interface (eth0, wlan0, ppp0, the
// 4G module's interface), an uplink interface coming or going, or an IPv4
// default route coming (not going: see link_wake_note). Without events (or
// with "link_event_wake" "0") a pause is the plain sleep it always was.
#pragma once

#include <net/if.h>
#include <stdint.h>

#include "link_event_parse.h"

// Event passes run back to back at most this many times; then one more per
// second at most, however fast a cable flaps.
constexpr int kWakeBurst = 3;
constexpr unsigned kWakeRefillMs = 1000;

struct LinkWake {
    bool open = false;
    // Something changed since the last pass began; the next pause ends at once.
    bool pending = false;
    int tokens = kWakeBurst;
    long long refill_from_ms = 0;  // when the last token came back (or the first use)
    bool started = false;
    // Last flags seen of each uplink interface ("" = free slot).
    struct Seen {
        char ifname[IFNAMSIZ];
        unsigned flags;
    } seen[4] = {};
    // Counts, for the benchmark and tests: passes started by events, events
    // that mattered.
    unsigned event_passes = 0;
    unsigned relevant_events = 0;
    uint8_t buf[8192];
    LinkEventBatch batch;
};

// Notes one event for the uplinks named (eth0, wlan0, the cellular names):
// true when it is a change the loop must look at.
bool link_wake_note(LinkWake &w, const LinkEvent &ev, const char *const uplinks[], int n);

// Pauses up to ms before (part of) a pass. Returns 1 when an event ended the
// pause early (or one was pending), 0 after the full pause. cellular is the
// 4G module's interface name.
int link_wake_pause(LinkWake &w, const char *cellular, unsigned ms);
