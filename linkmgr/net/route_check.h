// Keeping the kernel's route tables in line with the chosen uplink.
#pragma once

#include "lan_share.h"

// Up routes in /proc/net/route; 0 also when it cannot be read.
int checkRouteEmpty();
// 1 when eth0 has an up route with a non-zero destination, else 0.
int checkEthNetRoute();
// Removes the first subnet route of eth0. 1 after a complete scan, 0 when
// the table cannot be read.
int checkDelRoute();
// Removes the other uplinks' default routes, restores the active one's,
// trims the IPv6 defaults and points LAN sharing at the default route.
// wan_dial picks the cellular interface. 1 after a complete scan, 0 when the
// table cannot be read. *wired_renewed, when given, tells whether the wired
// lease was renewed (ResetEthGetway's DHCP path).
int checkRouteTableDefault(int wan_dial, int active, LanShare &lan,
                           bool *wired_renewed = nullptr);
// Removes the wired IPv6 default route when it is listed before the
// cellular one while cellular is active. 0, or -1 when unreadable.
int checkIpv6RouteDefault(int wan_dial, int active);
