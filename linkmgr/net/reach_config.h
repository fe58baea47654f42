// Reachability tracking settings: which hosts each uplink probes, how often,
// and after how many lost or answered rounds its state changes. Off unless
// an uplink has targets; no target is built in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr int kReachUplinks = 3;  // wired, Wi-Fi, cellular (the uplink codes)
constexpr int kReachTargetsMax = 4;

struct ReachConfig {
    uint32_t targets[kReachUplinks][kReachTargetsMax];  // bytes in memory order
    int ntargets[kReachUplinks];
    unsigned interval_ms;
    unsigned timeout_ms;
    int down_after;  // consecutive lost rounds
    int up_after;    // consecutive answered rounds
};

// Keys of the targets, by uplink code: "wan_track_ip", "wifi_track_ip", "modem_track_ip".
const char *reach_targets_key(int uplink);

// Up to four dotted quads (common/validate), separated by blanks or commas.
// 0 with the addresses in out; -1 (n = 0) when anything else is there: more
// than four, a word that is no address, 0.0.0.0, a broadcast or multicast
// address. An empty or blank text is 0 addresses; one named twice counts once.
int reach_parse_targets(const char *text, uint32_t out[kReachTargetsMax], int *n);

// A decimal number lo..hi with nothing around it: 0 with *v, else -1.
int reach_parse_number(const char *text, long lo, long hi, long *v);

// Reads every key; a refused value is reported through note (key, value,
// what is allowed, what is used instead) and replaced by the default (no
// targets, for a list). The timeout is cut to the interval.
void reach_read_config(ReachConfig *c, void (*note)(const std::string &message));
