// Uplink codes, as "net_priority1".."3", curLink and "cur_net_policy" use
// them. At the bottom of the uplink modules: anything may include it.
#pragma once

enum UplinkCode {
    kUplinkNone = -1,
    kUplinkWired = 0,     // eth0
    kUplinkWifi = 1,      // wlan0 station
    kUplinkCellular = 2,  // ppp0 (3G) or the 4G module's interface
};

// "none", "wired", "wifi", "cellular"; "unknown" for any other value (a
// priority setting may hold one).
const char *uplink_code_to_string(int code);
