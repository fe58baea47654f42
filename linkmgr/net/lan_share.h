// LAN sharing: NAT masquerading and forwarding out of the default route's interface.
#pragma once

#include "netswitch.h"

// Points the sharing rules at candidate when it differs from where they
// point now; nothing for "" or the same interface.
void lan_share_update(NetSwitch &ns, const char *candidate);
