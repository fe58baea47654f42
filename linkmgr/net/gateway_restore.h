// Restoring the default route and the wired subnet route of the active uplink
// when the route check finds them gone.
#pragma once

// The wired default route (static) or a renewed wired lease (DHCP): 1 when
// it was the DHCP path (the renew sequence sent to the client, if one runs).
int ResetEthGetway();
// The Wi-Fi default route, from wlan0's address (DHCP) or the static setting.
void ResetWifiGetWay();
// The route to the wired subnet. With DHCP and eth0 without an address it
// sends nothing and returns 1: the wired lease is to be renewed, which the
// caller does (renewWiredLease) once it knows no other renew of it follows.
int addEthNetRoute();
