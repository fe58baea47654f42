// LAN sharing: NAT masquerading and forwarding out of the default route's interface.
#pragma once

#include "net_values.h"

// The sharing rules as last set; the uplink thread's only.
struct LanShare {
    // Interface the rules point at; "" until first set.
    char default_route_for_lan[kIfNameLen] = "";
};

// Points the sharing rules at candidate when it differs from where they
// point now; nothing for "" or the same interface.
void lan_share_update(LanShare &lan, const char *candidate);
