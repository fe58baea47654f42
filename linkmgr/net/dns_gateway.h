// Restoring the resolver configuration and the routes of the active uplink.
#pragma once

// Whether the relay may copy a per-uplink resolver file (it does so as root):
// only a file that root alone can have written (common/path_trust.h). Says
// why not, unconditionally, and returns false otherwise.
bool resolver_source_ok(const char *path);

// "/etc/resolv.conf" from the wired, Wi-Fi or cellular DNS settings.
void set_eth0_dns();
void set_wifi_dns();
void set_modem_dns();
// The wired default route (static) or a renewed wired lease (DHCP): 1 when
// it was the DHCP path (the renew sequence sent to the client, if one runs).
int ResetEthGetway();
// The Wi-Fi default route, from wlan0's address (DHCP) or the static setting.
void ResetWifiGetWay();
// The route to the wired subnet. With DHCP and eth0 without an address it
// sends nothing and returns 1: the wired lease is to be renewed, which the
// caller does (renewWiredLease) once it knows no other renew of it follows.
int addEthNetRoute();
