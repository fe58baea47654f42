// Reachability tracking per uplink: ICMP echo rounds to the hosts the
// settings name, each request out of the uplink it tests, and a state per
// uplink that turns down after N lost rounds in a row and up after M
// answered ones. The tracker runs on its own thread (reachTrackTask), started
// by the uplink loop once a target is set; the loop reads only whether an
// uplink is usable and is woken when that changes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "net_values.h"
#include "reach_config.h"
#include "reach_shared.h"
#include "route_table.h"

// Round-trip times kept per uplink; a round waits 4 times the longest of
// them (at least kReachWaitMinMs), never longer than the timeout setting.
constexpr int kReachRttKept = 8;
constexpr long kReachWaitMinMs = 100;

struct ReachUplink {
    int state = kReachOff;
    int lost = 0;       // lost rounds in a row
    int answered = 0;   // answered rounds in a row
    int rtt_ms = -1;    // of the last answered round
    // The uplink's own route table (per-interface rule and default route).
    bool rule_set = false;
    uint32_t route_gw = 0;
    bool route_set = false;
    char route_if[kIfNameLen] = "";
    int rtt_hist[kReachRttKept] = {};
    int nrtt = 0;  // how many are known; none after a late answer
    int rtt_next = 0;
    // The round under way, and whether the last one was lost.
    bool probed = false;
    bool got = false;
    bool prev_lost = false;
    long long sent_ms = 0;
    long long deadline_ms = 0;
    // What the settings store shows.
    int published_rtt = -1;
    long long rtt_published_ms = -1000000;
};

struct ReachTracker {
    ReachConfig cfg = {};
    ReachUplink up[kReachUplinks];
    uint16_t ident = 0;
    uint16_t round = 0;
    bool open = false;
    bool open_failed = false;
    std::string notes;  // the refused settings last reported
    unsigned changes = 0;  // state changes, for tests and the benchmark
    unsigned sent = 0;     // requests, likewise
};

// One round: settings read again, one request per target of each tracked
// uplink with carrier and address, replies taken until the timeout (or all
// answered), states updated, published and the loop woken on a change.
// Returns the number of state changes.
int reach_round(ReachTracker &t);
// How long a round waits for the uplink's answer.
unsigned reach_wait_ms(const ReachUplink &up, unsigned timeout_ms);
// The interval until the next round (the default when nothing is tracked).
unsigned reach_interval_ms(const ReachTracker &t);
// The tracker thread.
void *reachTrackTask(void *arg);
// The uplink interface of a code: eth0, wlan0, the cellular one of "wan_dial".
void reach_uplink_ifname(int uplink, char out[kIfNameLen]);

// --- for the uplink loop (any thread; the states: reach_shared.h) -----------
// Starts the tracker thread once any target key is set.
void reach_start_if_wanted();
// Default routes as the loop reads them: each uplink's gateway, for the
// route table its requests use while another uplink holds the default route.
void reach_learn_gateways(const std::vector<RouteEntry> &routes);
// Tests: the gateways learned so far are forgotten.
void reach_forget_gateways();
